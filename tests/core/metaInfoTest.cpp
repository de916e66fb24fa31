/*
 * Checks how the meta block of an XML data file is written and read back, on pugixml documents in
 * memory and once through a real file. Reading copies one info value into a global setting such as
 * author or date, while writing takes the author, version and date from the program and the clock,
 * and the simulator year from a global tag. As these settings are global, each test creates a
 * MetaGlobals object before changing them, and its destructor puts the old values back.
 */
#include "core/metaInfo.h"

#include "core/clock.h"
#include "core/fileUtil.h"
#include "core/parameters.h"
#include "core/textConvert.h"
#include "tests/support/tempDir.h"

#include <gtest/gtest.h>

#include <pugixml.hpp>

#include <atomic>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr std::int64_t WED_2025_10_01 = 1759302309;
// Falls in another month than the time above, so a date from an earlier write can be told apart
// from a later one.
constexpr std::int64_t SAT_2025_12_06 = 1765008000;

// lf_fakeUtc takes no argument, so a test moves the clock by storing a new time here. It stays at
// that time until the next store or the next MetaGlobals object.
std::atomic<std::int64_t> g_fakeNow{WED_2025_10_01};

std::int64_t lf_fakeUtc()
{
    return g_fakeNow.load();
}

// Fixes the clock and keeps the header settings and the simulator tag, so a
// test may change them freely.
class MetaGlobals {
public:
    MetaGlobals()
        : m_author(author.value()), m_date(date.value()), m_version(version.value()), m_copyright(copyright.value()),
          m_msfs(MSFS.value()), m_simTag(g_simTag.get())
    {
        // An earlier test may have moved the fake clock, so each object starts again from the same
        // time before the source is installed.
        g_fakeNow.store(WED_2025_10_01);
        gf_setUtcSource(&lf_fakeUtc);
    }
    ~MetaGlobals()
    {
        gf_setUtcSource(nullptr);
        author.set(m_author);
        date.set(m_date);
        version.set(m_version);
        copyright.set(m_copyright);
        MSFS.set(m_msfs);
        g_simTag.set(m_simTag);
    }
    // A copy would restore the settings a second time when it is destroyed, possibly over newer
    // values.
    MetaGlobals(const MetaGlobals&) = delete;
    MetaGlobals& operator=(const MetaGlobals&) = delete;

private:
    // Strings held by value, so the set calls of a test cannot alter what the destructor puts
    // back.
    std::string m_author, m_date, m_version, m_copyright, m_msfs, m_simTag;
};

// pugixml accepts several elements side by side at the top of a document, which the cases with a
// meta block next to stands rely on. A parse error is recorded with its XML but does not stop the
// test, as ASSERT cannot be used in a function that returns a value.
pugi::xml_document lf_parse(const char* xml)
{
    pugi::xml_document document;
    EXPECT_TRUE(document.load_string(xml)) << xml;
    return document;
}

// name=value pairs of the info children of one meta element, in order.
std::vector<std::string> lf_infoPairs(pugi::xml_node meta)
{
    std::vector<std::string> pairs;
    for (pugi::xml_node info : meta.children("info")) {
        // pugixml gives empty text for a missing attribute, so an incomplete entry shows up as a
        // pair with a blank side.
        pairs.push_back(std::string(info.attribute("name").value()) + "=" + info.attribute("value").value());
    }
    return pairs;
}

} // namespace

TEST(MetaInfo, ReadStoresFieldOrEmptyText)
{
    struct Case {
        const char* name;
        const char* xml;
        StringParameter* field;
        bool expectedFound;
        const char* expectedValue;
    };
    // Data files hold the meta block beside their own root elements.
    const char* withoutDate = R"(<meta><info name="author" value="Someone"/><info name="version" value="11.2.0"/></meta>
                                 <stands/><options/>)";
    // The return value and the stored text are separate answers: an entry without a value is found
    // and empty, a missing entry is not found and also empty. Only meta blocks at the top of the
    // document count, and a later block is used when the earlier one lacks the field.
    const Case cases[] = {
        {"present", withoutDate, &author, true, "Someone"},
        {"missing date", withoutDate, &date, false, ""},
        {"info without value", R"(<meta><info name="date"/></meta><stands/>)", &date, true, ""},
        {"empty value", R"(<meta><info name="version" value=""/></meta>)", &version, true, ""},
        {"no meta block", "<stands/><options/>", &author, false, ""},
        {"meta not at the top", R"(<file><meta><info name="author" value="x"/></meta></file>)", &author, false, ""},
        {"first of two blocks", R"(<meta><info name="author" value="first"/></meta>
                                   <meta><info name="author" value="second"/></meta>)",
         &author, true, "first"},
        {"first block without the field", R"(<meta><info name="date" value="d"/></meta>
                                             <meta><info name="author" value="second"/></meta>)",
         &author, true, "second"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MetaGlobals globals;
        // A value that no case expects shows that a miss empties the field instead of keeping what
        // the last file left there.
        c.field->set("stale");
        const auto document = lf_parse(c.xml);
        EXPECT_EQ(gf_readMetaInfo(document, *c.field), c.expectedFound);
        EXPECT_EQ(c.field->value(), c.expectedValue);
    }
}

TEST(MetaInfo, WritesOwnIdentityNotTheLastFileRead)
{
    MetaGlobals globals;
    // What the last file read left behind must not be stamped on the next one.
    author.set("Someone else");
    version.set("1.0.0");
    date.set("Jan 01, 2000");
    copyright.set("(c) test");
    g_simTag.set("MSFS");

    pugi::xml_document document;
    // The document already has an element, so the block must be added beside existing content.
    document.append_child("stands");
    ASSERT_TRUE(gf_writeMetaInfo(document));

    const pugi::xml_node meta = document.child("meta");
    ASSERT_TRUE(meta);
    EXPECT_EQ(lf_infoPairs(meta), (std::vector<std::string>{"author=Brindlewax", "version=11.3.0", "date=Okt 01, 2025",
                                                            "copyright=(c) test", "MSFS=2020"}));
}

TEST(MetaInfo, SimulatorEntryFollowsTag)
{
    struct Case {
        const char* name;
        const char* tag;
        const char* expected;
    };
    const Case cases[] = {
        {"MSFS 2020", "MSFS", "2020"},
        {"MSFS 2024", "MSFS2024", "2024"},
        {"anything else counts as 2024", "", "2024"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Created inside the loop, so the original tag is back before the next case sets its own.
        MetaGlobals globals;
        g_simTag.set(c.tag);
        pugi::xml_document document;
        ASSERT_TRUE(gf_writeMetaInfo(document));
        EXPECT_EQ(gf_readMetaValue(document, "MSFS"), c.expected);
    }
}

TEST(MetaInfo, WriteNeedsDocumentOrElement)
{
    MetaGlobals globals;
    pugi::xml_document document;
    pugi::xml_node root = document.append_child("airport");
    ASSERT_TRUE(gf_writeMetaInfo(root));
    EXPECT_EQ(lf_infoPairs(root.child("meta")).size(), 5u);

    // A text node cannot have children and a null node belongs to no document, so both writes
    // below have to report failure and add nothing.
    pugi::xml_node text = root.append_child(pugi::node_pcdata);
    text.set_value("x");
    EXPECT_FALSE(gf_writeMetaInfo(text));
    EXPECT_FALSE(gf_writeMetaInfo(pugi::xml_node()));
    EXPECT_FALSE(text.first_child());
    // The block written to root belongs inside that element and must not appear at the top of the
    // document.
    EXPECT_FALSE(document.child("meta"));
}

TEST(MetaInfo, WritingTwiceReadsTheFirstBlock)
{
    MetaGlobals globals;
    pugi::xml_document document;
    g_simTag.set("MSFS");
    ASSERT_TRUE(gf_writeMetaInfo(document));
    // Time and tag both change between the writes, so the values read below tell which block they
    // came from.
    g_fakeNow.store(SAT_2025_12_06);
    g_simTag.set("MSFS2024");
    ASSERT_TRUE(gf_writeMetaInfo(document));

    // The second write adds a block and leaves the first in place, and the reader then answers
    // from the first.
    EXPECT_EQ(std::distance(document.children("meta").begin(), document.children("meta").end()), 2);
    EXPECT_TRUE(gf_readMetaInfo(document, date));
    EXPECT_EQ(date.value(), "Okt 01, 2025");
    EXPECT_TRUE(gf_readMetaInfo(document, MSFS));
    EXPECT_EQ(MSFS.value(), "2020");
}

TEST(MetaInfo, SurvivesSaveAndLoad)
{
    MetaGlobals globals;
    g_fakeNow.store(SAT_2025_12_06);
    g_simTag.set("MSFS2024");
    TempDir dir("bwx-meta");
    // A user folder with a non-ASCII name must work as well.
    const auto folder = dir / gf_pathFromUtf8("Zo\xC3\xAB");
    std::filesystem::create_directories(folder);
    const auto path = folder / "EDDF.xml";

    pugi::xml_document written;
    ASSERT_TRUE(gf_writeMetaInfo(written));
    // Content beside the meta block, read again at the end to show that it survives the round trip
    // too.
    written.append_child("stands").append_attribute("count") = 3;
    ASSERT_TRUE(gf_saveXmlFile(written, path));

    pugi::xml_document loaded;
    ASSERT_TRUE(gf_loadXmlFile(loaded, path));
    struct Case {
        StringParameter* field;
        const char* expected;
    };
    const Case cases[] = {
        {&author, "Brindlewax"},
        {&version, "11.3.0"},
        {&date, "Dec 06, 2025"},
        {&MSFS, "2024"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field->name());
        // The write may not have changed the settings at all, so each one is given a wrong value
        // first; only a real read from the file can then pass.
        c.field->set("stale");
        EXPECT_TRUE(gf_readMetaInfo(loaded, *c.field));
        EXPECT_EQ(c.field->value(), c.expected);
    }
    EXPECT_EQ(loaded.child("stands").attribute("count").as_int(), 3);
}

#include "refdata/streamCrypt.h"

#include "core/log.h"
#include "core/textConvert.h"

#include <fmt/format.h>
#include <sodium.h>

#include <fstream>
#include <mutex>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

static_assert(STREAM_HEADER_BYTES == crypto_secretstream_xchacha20poly1305_HEADERBYTES);
static_assert(CIPHER_CHUNK_BYTES == PLAIN_CHUNK_BYTES + crypto_secretstream_xchacha20poly1305_ABYTES);
static_assert(DATA_KEY_BYTES == crypto_secretstream_xchacha20poly1305_KEYBYTES);

namespace {

using Bytes = std::vector<unsigned char>;

void lf_initSodium()
{
    static std::once_flag once;
    std::call_once(once, [] {
        if (sodium_init() < 0) {
            throw std::runtime_error("libsodium could not be initialised");
        }
    });
}

// Paths stay std::filesystem::path up to the open: a narrow string would be
// read in the ANSI code page on Windows and miss non-ASCII folders.
std::ifstream lf_openInput(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("Could not open input file: " + gf_pathToUtf8(path));
    }
    return in;
}

std::ofstream lf_openOutput(const std::filesystem::path& path)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) {
        throw std::runtime_error("Could not open output file: " + gf_pathToUtf8(path));
    }
    return out;
}

// Up to buffer.size() bytes; fewer only at the end of the file.
std::size_t lf_read(std::ifstream& in, Bytes& buffer, const std::filesystem::path& path)
{
    in.read(reinterpret_cast<char*>(buffer.data()), static_cast<std::streamsize>(buffer.size()));
    if (in.bad()) {
        throw std::runtime_error("Could not read input file: " + gf_pathToUtf8(path));
    }
    return static_cast<std::size_t>(in.gcount());
}

void lf_write(std::ofstream& out, const unsigned char* bytes, std::size_t count, const std::filesystem::path& path)
{
    out.write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(count));
    if (!out) {
        throw std::runtime_error("Could not write output file: " + gf_pathToUtf8(path));
    }
}

void lf_close(std::ofstream& out, const std::filesystem::path& path)
{
    out.close();
    if (!out) {
        throw std::runtime_error("Could not write output file: " + gf_pathToUtf8(path));
    }
}

// Layout: a 24-byte header, then chunks of 4096 plain bytes + 17 bytes of
// tag and MAC; the last chunk holds 0..4096 plain bytes and the tag FINAL.
void lf_decrypt(const DataKey& key, const std::filesystem::path& input, const std::filesystem::path& output)
{
    std::ifstream in = lf_openInput(input);
    std::ofstream out = lf_openOutput(output);

    Bytes header(STREAM_HEADER_BYTES, 0);
    crypto_secretstream_xchacha20poly1305_state state;
    // A short header would leave part of the state zero-filled.
    if (lf_read(in, header, input) != header.size() ||
        crypto_secretstream_xchacha20poly1305_init_pull(&state, header.data(), key.data()) != 0) {
        throw std::runtime_error("Invalid header or key");
    }

    Bytes cipher(CIPHER_CHUNK_BYTES, 0);
    Bytes plain(PLAIN_CHUNK_BYTES, 0);
    bool finalSeen = false;
    for (std::size_t got = lf_read(in, cipher, input); got > 0; got = lf_read(in, cipher, input)) {
        unsigned long long plainBytes = 0;
        unsigned char tag = 0;
        if (crypto_secretstream_xchacha20poly1305_pull(&state, plain.data(), &plainBytes, &tag, cipher.data(), got,
                                                       nullptr, 0) != 0) {
            throw std::runtime_error("Decryption failed");
        }
        lf_write(out, plain.data(), static_cast<std::size_t>(plainBytes), output);
        if (tag == crypto_secretstream_xchacha20poly1305_TAG_FINAL) {
            finalSeen = true; // anything behind it is not ours
            break;
        }
    }
    // Without FINAL the stream was cut off, even when the cut fell between chunks.
    if (!finalSeen) {
        throw std::runtime_error("Decryption failed");
    }
    lf_close(out, output);
}

void lf_encrypt(const DataKey& key, const std::filesystem::path& input, const std::filesystem::path& output)
{
    std::ifstream in = lf_openInput(input);
    std::ofstream out = lf_openOutput(output);

    Bytes header(STREAM_HEADER_BYTES, 0);
    crypto_secretstream_xchacha20poly1305_state state;
    if (crypto_secretstream_xchacha20poly1305_init_push(&state, header.data(), key.data()) != 0) {
        throw std::runtime_error("Stream encryption could not start");
    }
    lf_write(out, header.data(), header.size(), output);

    // One chunk of look-ahead tells whether the current chunk is the last. An
    // input of whole chunks ends with a full FINAL chunk, an empty input with
    // an empty one.
    Bytes plain(PLAIN_CHUNK_BYTES, 0);
    Bytes next(PLAIN_CHUNK_BYTES, 0);
    Bytes cipher(CIPHER_CHUNK_BYTES, 0);
    std::size_t plainBytes = lf_read(in, plain, input);
    for (;;) {
        const std::size_t nextBytes = plainBytes == PLAIN_CHUNK_BYTES ? lf_read(in, next, input) : 0;
        const bool last = nextBytes == 0;
        unsigned long long cipherBytes = 0;
        crypto_secretstream_xchacha20poly1305_push(
            &state, cipher.data(), &cipherBytes, plain.data(), plainBytes, nullptr, 0,
            last ? crypto_secretstream_xchacha20poly1305_TAG_FINAL : crypto_secretstream_xchacha20poly1305_TAG_MESSAGE);
        lf_write(out, cipher.data(), static_cast<std::size_t>(cipherBytes), output);
        if (last) {
            break;
        }
        plain.swap(next);
        plainBytes = nextBytes;
    }
    lf_close(out, output);
}

// Runs one stream operation and leaves no output behind when it fails.
template <typename Operation>
void lf_withCleanOutput(Operation operation, const DataKey& key, const std::filesystem::path& input,
                        const std::filesystem::path& output)
{
    lf_initSodium();
    try {
        operation(key, input, output); // the streams are closed when it returns or throws
    } catch (...) {
        gf_removeFileIfExists(output);
        throw;
    }
}

} // namespace

void decryptStream(const DataKey& key, const std::filesystem::path& input, const std::filesystem::path& output)
{
    lf_withCleanOutput(lf_decrypt, key, input, output);
}

void encryptStream(const DataKey& key, const std::filesystem::path& input, const std::filesystem::path& output)
{
    lf_withCleanOutput(lf_encrypt, key, input, output);
}

bool gf_streamDecrypt(const std::filesystem::path& input, const std::filesystem::path& output)
{
    try {
        decryptStream(g_dataKey, input, output);
        return true;
    } catch (const std::exception& e) {
        gf_logLine(gf_formatWhereWhat("{} exception: {}", "gf_streamDecrypt", e.what()));
        gf_removeFileIfExists(output);
        return false;
    }
}

void gf_removeFileIfExists(const std::filesystem::path& path)
{
    std::error_code ec;
    const auto status = std::filesystem::symlink_status(path, ec);
    // Only files: a folder standing at the output path is not ours to delete.
    if (status.type() == std::filesystem::file_type::not_found || std::filesystem::is_directory(status)) {
        return;
    }
    ec.clear(); // a failed look-up is reported by the removal
    if (!std::filesystem::remove(path, ec) && ec) {
        gf_logAlert(fmt::format("Warning: could not remove {}, errorcode: {}", gf_pathToUtf8(path), ec.message()));
    }
}

/*
 * Stands in for real downloads, so that a test can choose what an address yields, change it
 * between calls and see afterwards what was asked for.
 */
#pragma once
// A download server in memory: it answers the addresses it was given with
// their bytes, every other one as missing, and counts the requests.
#include "parking/apfDownloader.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

class FakeAirportDownloader final : public AirportDownloader {
public:
    void serve(const std::string& address, std::string bytes) { m_files[address] = std::move(bytes); }
    // Later requests for the address fail like those for one never served; withdrawing an unknown
    // address does nothing.
    void withdraw(const std::string& address) { m_files.erase(address); }

    bool download(const std::string& address, const std::filesystem::path& target) override
    {
        // Recorded before the lookup, so failed requests count too.
        m_requests.push_back(address);
        const auto found = m_files.find(address);
        if (found == m_files.end()) {
            // The target has not been opened yet, so an existing file there stays as it was.
            return false;
        }
        std::ofstream out(target, std::ios::binary | std::ios::trunc);
        out.write(found->second.data(), static_cast<std::streamsize>(found->second.size()));
        return static_cast<bool>(out);
    }

    int requestsFor(const std::string& address) const
    {
        int count = 0;
        for (const std::string& request : m_requests) {
            count += request == address ? 1 : 0;
        }
        return count;
    }
    const std::vector<std::string>& requests() const { return m_requests; }

private:
    std::map<std::string, std::string> m_files;
    std::vector<std::string> m_requests;
};

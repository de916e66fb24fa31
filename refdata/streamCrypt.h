#pragma once
// The encrypted data files: a libsodium secretstream (XChaCha20-Poly1305) of
// 4096-byte plain chunks, the last one tagged FINAL.
#include "refdata/dataKey.h"

#include <filesystem>
#include <utility>

constexpr std::size_t STREAM_HEADER_BYTES = 24;
constexpr std::size_t PLAIN_CHUNK_BYTES = 4096;
constexpr std::size_t CIPHER_CHUNK_BYTES = PLAIN_CHUNK_BYTES + 17;

// Decrypts input into output with the program's key. False (logged, output
// removed) on any failure, including a stream that ends without its FINAL
// chunk.
bool gf_streamDecrypt(const std::filesystem::path& input, const std::filesystem::path& output);
// The same with a given key; throws std::runtime_error.
void decryptStream(const DataKey& key, const std::filesystem::path& input, const std::filesystem::path& output);
// Encrypts input into output (the data-package tool and tests); throws
// std::runtime_error.
void encryptStream(const DataKey& key, const std::filesystem::path& input, const std::filesystem::path& output);

// Deletes the file when it exists; a failure is logged, never thrown.
void gf_removeFileIfExists(const std::filesystem::path& path);

// A decrypted plain file must not outlive its read, whichever way it ends.
class RemoveFileOnExit {
public:
    explicit RemoveFileOnExit(std::filesystem::path path) : m_path(std::move(path)) {}
    ~RemoveFileOnExit() { gf_removeFileIfExists(m_path); }
    RemoveFileOnExit(const RemoveFileOnExit&) = delete;
    RemoveFileOnExit& operator=(const RemoveFileOnExit&) = delete;

private:
    std::filesystem::path m_path;
};

/*
 * Creates the made folder under p, renames a to b and removes c there, each call rewriting ec, and
 * returns whether c was removed.
 */
#include <filesystem>
bool FormFilesystem(const std::filesystem::path& p) {
    std::error_code ec;
    std::filesystem::create_directories(p / "made", ec);
    std::filesystem::rename(p / "a", p / "b", ec);
    return std::filesystem::remove(p / "c", ec);
}

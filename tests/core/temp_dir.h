// A fresh temporary folder for one test, removed afterwards.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>

// Creates a new, empty folder named `prefix` and a random suffix in the system's folder for
// temporary files; a name that is taken already is tried again with another suffix.
inline std::filesystem::path makeTempFolder(const std::string& prefix) {
    static thread_local std::mt19937_64 random{std::random_device{}()};
    const auto base = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        auto folder = base / (prefix + std::to_string(random() % 1000000000));
        std::error_code ec;
        if (std::filesystem::create_directory(folder, ec)) return folder;
    }
    throw std::runtime_error("couldn't make a temporary folder in " + base.string());
}

class TempDir {
  public:
    TempDir() : path_(makeTempFolder("skein-test-")) {}
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path write(const std::string& name, const std::string& content) const {
        auto file = path_ / name;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << content;
        return file;
    }

  private:
    std::filesystem::path path_;
};

// Whether the tests can make symbolic links here (the MinGW runtime makes none on Windows,
// where they also need a privilege).
inline bool symlinksAvailable() {
    static const bool available = [] {
        TempDir probe;
        std::error_code ec;
        std::filesystem::create_symlink(probe.path() / "target", probe.path() / "link", ec);
        return !ec;
    }();
    return available;
}

// A file's bytes, as text or (readFile<std::vector<std::uint8_t>>) as raw bytes.
template <class Contents = std::string>
Contents readFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return Contents(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

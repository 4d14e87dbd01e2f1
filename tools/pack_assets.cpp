// Packs the folder of asset sources into the zip archive that the client carries as its
// "ASSETS_RESOURCE" resource.
//
//   starfreight-pack-assets <source folder> <archive.zip>
//
// Every picture and data file lands under "Assets/" with its relative path. Pictures (.png, .jpg, .jpeg) are
// stored without their extension and without their first four bytes: the loader puts the
// signature back from the picture kind its caller names. Everything else is stored whole.
// The archive is reproducible: members are sorted and carry a fixed time stamp.
#include <zip.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

bool Is_picture(const fs::path& p)
{
    std::string ext = p.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext == ".png" || ext == ".jpg" || ext == ".jpeg";
}

bool Is_data(const fs::path& p)
{
    return p.extension() == ".json";
}

bool Read_file(const fs::path& p, std::string& out)
{
    std::ifstream in(p, std::ios::binary);
    if (!in)
        return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <source folder> <archive.zip>\n", argv[0]);
        return 2;
    }
    const fs::path source = argv[1];
    const fs::path target = argv[2];

    std::vector<fs::path> files;
    if (fs::is_directory(source)) {
        for (const auto& entry : fs::recursive_directory_iterator(source)) {
            if (!entry.is_regular_file())
                continue;
            const fs::path rel = fs::relative(entry.path(), source);
            // Only pictures and data files are assets; the folder's build files are not.
            if (Is_picture(rel) || Is_data(rel))
                files.push_back(rel);
        }
    }
    std::sort(files.begin(), files.end());

    fs::create_directories(target.parent_path().empty() ? fs::path(".") : target.parent_path());
    const fs::path temp = target.string() + ".part";
    fs::remove(temp);
    int err = 0;
    zip_t* za = zip_open(temp.string().c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!za) {
        std::fprintf(stderr, "cannot create %s (libzip error %d)\n", temp.string().c_str(), err);
        return 1;
    }

    // libzip reads the buffers when the archive is closed, so they must live until then.
    std::vector<std::string> contents;
    contents.reserve(files.size());
    for (const fs::path& rel : files) {
        std::string data;
        if (!Read_file(source / rel, data)) {
            std::fprintf(stderr, "cannot read %s\n", (source / rel).string().c_str());
            zip_discard(za);
            return 1;
        }
        fs::path member = rel;
        if (Is_picture(rel)) {
            if (data.size() < 4) {
                std::fprintf(stderr, "picture too short: %s\n", rel.string().c_str());
                zip_discard(za);
                return 1;
            }
            data.erase(0, 4);
            member.replace_extension();
        }
        contents.push_back(std::move(data));
        const std::string& bytes = contents.back();
        const std::string name = "Assets/" + member.generic_string();
        zip_source_t* src = zip_source_buffer(za, bytes.data(), bytes.size(), 0);
        if (!src) {
            std::fprintf(stderr, "libzip: %s\n", zip_strerror(za));
            zip_discard(za);
            return 1;
        }
        const zip_int64_t index = zip_file_add(za, name.c_str(), src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
        if (index < 0) {
            std::fprintf(stderr, "libzip: %s: %s\n", name.c_str(), zip_strerror(za));
            zip_source_free(src);
            zip_discard(za);
            return 1;
        }
        zip_set_file_compression(za, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 9);
        zip_file_set_mtime(za, static_cast<zip_uint64_t>(index), 1600000000, 0);
    }
    if (files.empty()) {
        // An archive needs at least one member to be a valid zip file on disk.
        static const char note[] = "Starfreight assets\n";
        zip_source_t* src = zip_source_buffer(za, note, sizeof note - 1, 0);
        const zip_int64_t index = zip_file_add(za, "Assets/README", src, ZIP_FL_ENC_UTF_8);
        zip_file_set_mtime(za, static_cast<zip_uint64_t>(index), 1600000000, 0);
    }
    if (zip_close(za) != 0) {
        std::fprintf(stderr, "libzip: cannot write %s: %s\n", temp.string().c_str(), zip_strerror(za));
        zip_discard(za);
        return 1;
    }
    fs::rename(temp, target);
    std::printf("packed %zu assets into %s\n", files.size(), target.string().c_str());
    return 0;
}

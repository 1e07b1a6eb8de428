/*
 * Finds the administration's directory, resolves names from requests to regular files inside it,
 * picks a content type from a file's extension, and removes the heavy-block markers from served
 * text. AdminDirectory gives the directory, and ResolveAdminFile walks the request name through it
 * one part at a time. Each part is matched without regard to case, and the result is then checked
 * against the directory's own resolved path. AdminContentType and StripHeavyBlockMarkers work only
 * on the name and the text they are given, so they do not depend on the other two.
 */
#include "admin/admin_files.h"

#include <sys/stat.h>

#include <climits>
#include <cstdlib>

#include "admin/setting_keys.h"
#include "core/directories.h"
#include "core/ini.h"
#include "core/text_case.h"
#include "platform/files.h"

namespace msgrelay::admin {
namespace {

// realpath follows symbolic links and removes "." and ".." to give an absolute path; nullopt when
// the path does not exist or cannot be resolved.
std::optional<std::string> RealPath(const std::string& path) {
    char resolved[PATH_MAX];
    if (realpath(path.c_str(), resolved) == nullptr) {
        return std::nullopt;
    }
    return std::string(resolved);
}

}  // namespace

std::string AdminDirectory() {
    std::string directory = GatewaySetting(AdminKey("WebAdminDir"));
    if (directory.empty()) {
        return RealProgramDirectory() + "WEBADMIN/";
    }
    if (directory.front() != '/') {
        directory = ProgramDataDirectory() + directory;
    }
    if (directory.back() != '/') {
        directory += '/';
    }
    return directory;
}

std::optional<std::string> ResolveAdminFile(const std::string& directory, std::string_view name) {
    const auto base = RealPath(directory);
    // An empty name is refused, so the directory itself is never resolved as a file.
    if (!base || name.empty()) {
        return std::nullopt;
    }
    std::string path = *base;
    while (!name.empty()) {
        const size_t slash = name.find('/');
        const std::string_view part = name.substr(0, slash);
        // A trailing "/" leaves nothing after it, so "images/" ends the loop after "images".
        name = slash == std::string_view::npos ? std::string_view() : name.substr(slash + 1);
        if (!IsSafePathComponent(part)) {
            return std::nullopt;
        }
        // The spelling found on disk is appended, so "IMAGES/LOGO.GIF" can become
        // ".../images/logo.gif".
        const auto found = platform::FindNameNoCase(path + "/", part);
        if (!found) {
            return std::nullopt;
        }
        path += "/" + *found;
    }
    const auto resolved = RealPath(path);
    struct stat info {};
    // Checking against base plus "/" keeps a sibling such as ".../WEBADMIN2" from passing as
    // ".../WEBADMIN", and the check runs after links are followed.
    if (!resolved || !resolved->starts_with(*base + "/") || stat(resolved->c_str(), &info) != 0 ||
        !S_ISREG(info.st_mode)) {
        return std::nullopt;
    }
    return resolved;
}

std::string_view AdminContentType(std::string_view name) {
    const size_t slash = name.rfind('/');
    const std::string_view file = slash == std::string_view::npos ? name : name.substr(slash + 1);
    // Only the last component is searched, so "a.b/c" has no extension and "x.tar.gz" gives ".gz".
    const size_t dot = file.rfind('.');
    if (dot == std::string_view::npos) {
        return "application/octet-stream";
    }
    const std::string_view extension = file.substr(dot);
    static constexpr struct {
        std::string_view extension;
        std::string_view type;
    } kTypes[] = {
        {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},
        {".gif", "image/gif"},
        {".wbmp", "image/vnd.wap.wbmp"},
        {".txt", "text/plain"},
        {".smil", "application/smil"},
        {".wml", "text/vnd.wap.wml"},
        {".mms", "application/vnd.wap.mms-message"},
        {".dm", "application/vnd.oma.drm.message"},
        // What the administration's own pages are made of.
        {".htm", "text/html"},
        {".html", "text/html"},
        {".css", "text/css"},
        {".js", "text/javascript"},
        {".png", "image/png"},
        {".xml", "text/xml"},
    };
    for (const auto& entry : kTypes) {
        if (EqualNoCaseAscii(extension, entry.extension)) {
            return entry.type;
        }
    }
    return "application/octet-stream";
}

std::string StripHeavyBlockMarkers(std::string text) {
    for (const std::string_view marker : {"<!@@StartBlockHeavy@@>", "<!@@EndBlockHeavy@@>"}) {
        // The search resumes at the same offset because erasing moves the following text there.
        for (size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, at)) {
            text.erase(at, marker.size());
        }
    }
    return text;
}

}  // namespace msgrelay::admin

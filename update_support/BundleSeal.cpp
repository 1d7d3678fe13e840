/*
 * Reduces a bundle to a canonical text manifest and handles the signed JSON record that carries
 * one. scan walks the tree, refuses items that break the sealing rules and returns sorted entries,
 * which canonicalManifest turns into text. A stored record goes through parseSeal, which checks
 * only its form; verifying the signature and comparing manifests with firstDifference are separate
 * steps for the caller. Since manifests are compared byte for byte, a change to the encoding, the
 * order or the line layout makes existing seals stop matching.
 */
#include "update_support/BundleSeal.h"

#include "common/Sha256.h"
#include "update_support/UpdatePaths.h"

#include <nlohmann/json.hpp>
#include <openssl/evp.h>

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace zorvy::update::BundleSeal {

namespace fs = std::filesystem;

namespace {

// Manifest fields are separated by spaces and lines by line feeds, so neither may appear raw in a
// value. Encoding the percent sign as well keeps the text reversible. "My App" becomes "My%20App",
// and "50%" becomes "50%25".
std::string percentEncoded(std::string_view text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (c <= 0x20 || c >= 0x7F || c == '%') {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// Reverses percentEncoded and relies on its uppercase digits. "%20" gives 2 and 0, hence byte
// 0x20. A percent sign with fewer than two characters after it is copied as it stands.
std::string percentDecoded(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            auto nibble = [](char c) { return c <= '9' ? c - '0' : c - 'A' + 10; };
            out += static_cast<char>((nibble(text[i + 1]) << 4) | nibble(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// True when `relative` (already lexically normal) stays inside the bundle root.
bool staysInside(const fs::path& relative) {
    if (relative.empty() || relative.is_absolute()) return false;
    // Compares a whole path component, so "../x" is outside while a file named "..x" is inside. In
    // a normalized relative path, ".." parts that climb out can stand only at the front.
    auto first = *relative.begin();
    return first != "..";
}

// Directory order varies between file systems. Sorting makes a walk visit items in a fixed order,
// so a bundle with several violations reports the same one each time.
std::vector<std::string> sortedNames(const fs::path& folder) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) UpdatePaths::throwErrno("cannot read the folder", folder);
    errno = 0;
    while (dirent* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

// Mode 0755 passes, 0775 and 0757 are refused. Symbolic links are not passed through here.
void checkMode(const struct stat& st, const std::string& path) {
    if (st.st_mode & (S_ISUID | S_ISGID))
        throw SealViolation("a sealed resource has the setuid or setgid bit: " + path);
    if (st.st_mode & (S_IWGRP | S_IWOTH))
        throw SealViolation("a sealed resource is writable by group or others: " + path);
}

// Appends the items below prefix to out, a folder before its contents. Paths are relative to the
// bundle root; rootReal serves only to judge where links lead.
void walk(const fs::path& root, const fs::path& rootReal, const std::string& prefix, std::vector<Entry>& out) {
    const fs::path folder = prefix.empty() ? root : root / prefix;
    for (const std::string& name : sortedNames(folder)) {
        const std::string rel = prefix.empty() ? name : prefix + "/" + name;
        const fs::path full = root / rel;
        // The seal cannot contain its own hash, so its folder gets no entries. Instead the folder
        // may hold nothing but the regular seal file, or else an added file would go unnoticed.
        // The match is on the whole relative path, so a folder of the same name elsewhere is
        // sealed normally.
        if (rel == sealFolder) {
            struct stat st {};
            if (::lstat(full.c_str(), &st) != 0) UpdatePaths::throwErrno("cannot read the attributes of", full);
            if (!S_ISDIR(st.st_mode)) throw SealViolation("the code signature folder is not a folder: " + rel);
            for (const std::string& inner : sortedNames(full)) {
                struct stat ist {};
                fs::path innerPath = full / inner;
                if (::lstat(innerPath.c_str(), &ist) != 0) UpdatePaths::throwErrno("cannot read the attributes of", innerPath);
                if (inner != sealFileName || !S_ISREG(ist.st_mode))
                    throw SealViolation("a file was added to the sealed bundle: " + rel + "/" + inner);
            }
            continue;
        }
        struct stat st {};
        if (::lstat(full.c_str(), &st) != 0) UpdatePaths::throwErrno("cannot read the attributes of", full);
        Entry entry;
        entry.path = rel;
        if (S_ISLNK(st.st_mode)) {
            std::string target(static_cast<std::size_t>(st.st_size) + 1, '\0');
            ssize_t n = ::readlink(full.c_str(), target.data(), target.size());
            if (n < 0) UpdatePaths::throwErrno("cannot read the link", full);
            target.resize(static_cast<std::size_t>(n));
            // Resolves the target by text alone, from the link's own folder. For a link
            // "a/b/link", the target "../c" gives "a/c" and passes, while "../../../c" gives
            // "../c" and is refused.
            fs::path lexical = (fs::path(rel).parent_path() / target).lexically_normal();
            // Absolute targets are refused even when they point into the bundle, since they would
            // break once it is moved.
            if (fs::path(target).is_absolute() || !staysInside(lexical))
                throw SealViolation("a symbolic link points outside the bundle: " + rel);
            std::error_code ec;
            // The text check cannot see other links along the way; this one follows them on disk.
            // weakly_canonical accepts missing parts, so a dangling link that stays inside is
            // allowed.
            fs::path resolved = fs::weakly_canonical(full, ec);
            if (!ec && !staysInside(resolved.lexically_relative(rootReal).lexically_normal()) && resolved != rootReal)
                throw SealViolation("a symbolic link points outside the bundle: " + rel);
            entry.type = 'l';
            // The link's text is sealed, not the content it leads to; a target inside the bundle
            // has its own entry.
            entry.target = target;
            out.push_back(entry);
        } else if (S_ISDIR(st.st_mode)) {
            checkMode(st, rel);
            entry.type = 'd';
            // Keeps the sticky bit as well, so a folder of mode 1755 differs from one of mode 0755
            // in the manifest.
            entry.mode = st.st_mode & 07777;
            out.push_back(entry);
            walk(root, rootReal, rel, out);
        } else if (S_ISREG(st.st_mode)) {
            checkMode(st, rel);
            entry.type = 'f';
            entry.mode = st.st_mode & 07777;
            entry.sha256 = UpdatePaths::fileSha256(full, &entry.size);
            out.push_back(entry);
        } else {
            throw SealViolation("a sealed resource is not a file, folder or symbolic link: " + rel);
        }
    }
}

// A final line feed adds no empty line, but blank lines in between are kept: "a\n\nb\n" gives "a",
// "" and "b".
std::vector<std::string> splitLines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        lines.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// Entry lines by path: "entry <type> <mode> <size> <sha|-> <target|-> <path>".
std::map<std::string, std::string> entryLines(const std::string& manifest) {
    std::map<std::string, std::string> byPath;
    for (const auto& line : splitLines(manifest)) {
        if (line.rfind("entry ", 0) != 0) continue;
        // The path is the last field and its spaces are encoded, so the last space always marks
        // where it begins.
        auto lastSpace = line.rfind(' ');
        // The whole line is stored, so a change of type, mode, size, hash or target shows up as
        // one string difference. For a repeated path the last line wins.
        byPath[percentDecoded(line.substr(lastSpace + 1))] = line;
    }
    return byPath;
}

// The first matching line wins. The space after the key stops "build" from matching a longer word.
// An absent key and an empty value both give an empty string.
std::string headerValue(const std::vector<std::string>& lines, const std::string& key) {
    for (const auto& line : lines)
        if (line.rfind(key + " ", 0) == 0) return percentDecoded(line.substr(key.size() + 1));
    return {};
}

// Accepts both letter cases. Empty input succeeds with no bytes, so callers must check the length
// themselves. After a failure out may hold the bytes decoded so far.
bool fromHex(std::string_view hex, std::vector<std::uint8_t>& out) {
    if (hex.size() % 2) return false;
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    out.clear();
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        int hi = nibble(hex[i]), lo = nibble(hex[i + 1]);
        if (hi < 0 || lo < 0) return false;
        out.push_back(static_cast<std::uint8_t>((hi << 4) | lo));
    }
    return true;
}

}  // namespace

std::vector<Entry> scan(const fs::path& bundle) {
    const fs::path root = UpdatePaths::standardized(bundle);
    struct stat st {};
    if (::lstat(root.c_str(), &st) != 0) UpdatePaths::throwErrno("cannot read the attributes of", root);
    if (!S_ISDIR(st.st_mode)) throw SealViolation("the bundle is not a folder");
    // walk covers only what lies below the root, and the root gets no entry, so its mode has to be
    // checked here.
    checkMode(st, ".");
    std::error_code ec;
    // Link targets are resolved to real paths, so the root must be too; otherwise a bundle reached
    // through a linked folder would make its inner links look as if they led outside.
    fs::path rootReal = fs::canonical(root, ec);
    if (ec) rootReal = root;
    std::vector<Entry> entries;
    walk(root, rootReal, "", entries);
    // The walk order is not the order of full paths: it gives "a", "a/b", "a.txt", but "." sorts
    // before "/", so the result is "a", "a.txt", "a/b". The manifest relies on this order.
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.path < b.path; });
    return entries;
}

// Writes a version line, three identity lines and one line per entry, for example "entry f 0644 12
// HASH - Contents/My%20File", where HASH is the file's SHA-256. Entries are written in the order
// given, so they must come sorted as scan returns them.
std::string canonicalManifest(const std::string& identifier, const std::string& version, const std::string& build,
                              const std::vector<Entry>& entries) {
    std::string out = "ZorvyBundleSeal 1\n";
    out += "identifier " + percentEncoded(identifier) + "\n";
    out += "version " + percentEncoded(version) + "\n";
    out += "build " + percentEncoded(build) + "\n";
    for (const auto& e : entries) {
        char mode[16];
        std::snprintf(mode, sizeof mode, "%04o", e.mode);
        out += "entry ";
        out += e.type;
        out += ' ';
        out += mode;
        out += ' ' + std::to_string(e.size);
        out += ' ' + (e.type == 'f' ? e.sha256 : std::string("-"));
        // The equals sign tells a real target from the placeholder: a link to a file named "-" is
        // written as "=-".
        out += ' ' + (e.type == 'l' ? "=" + percentEncoded(e.target) : std::string("-"));
        out += ' ' + percentEncoded(e.path);
        out += '\n';
    }
    return out;
}

// Returns nothing for any malformed record instead of throwing on bad JSON. A result means only
// that the form is right: the signature is not verified here and the manifest is not compared with
// a bundle.
std::optional<Seal> parseSeal(std::string_view json) {
    nlohmann::json object;
    try {
        object = nlohmann::json::parse(json);
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
    if (!object.is_object()) return std::nullopt;
    auto format = object.find("format"), manifest = object.find("manifest"), key = object.find("publicKey"),
         signature = object.find("signature");
    // The type is tested before the value is read, so "1" as a string and 1.0 are both refused.
    if (format == object.end() || !format->is_number_integer() || format->get<std::int64_t>() != 1) return std::nullopt;
    if (manifest == object.end() || !manifest->is_string() || key == object.end() || !key->is_string() ||
        signature == object.end() || !signature->is_string())
        return std::nullopt;
    Seal seal;
    seal.manifest = manifest->get<std::string>();
    auto publicKey = parsePublicKeyHex(key->get<std::string>());
    if (!publicKey) return std::nullopt;
    seal.publicKey = *publicKey;
    // An Ed25519 signature is 64 bytes, so exactly 128 hex digits are needed.
    if (!fromHex(signature->get<std::string>(), seal.signature) || seal.signature.size() != 64) return std::nullopt;
    auto lines = splitLines(seal.manifest);
    if (lines.empty() || lines.front() != "ZorvyBundleSeal 1") return std::nullopt;
    // The identity is taken from the manifest text, not from separate JSON fields, so it cannot
    // disagree with that text. A missing line leaves an empty string rather than failing.
    seal.identifier = headerValue(lines, "identifier");
    seal.version = headerValue(lines, "version");
    seal.build = headerValue(lines, "build");
    return seal;
}

// The inverse of parseSeal. dump throws on text that is not valid UTF-8; manifests from
// canonicalManifest avoid this because their values are percent-encoded to ASCII.
std::string encodeSeal(const std::string& manifest, const PublicKey& publicKey,
                       const std::vector<std::uint8_t>& signature) {
    nlohmann::json object;
    object["format"] = 1;
    object["manifest"] = manifest;
    object["publicKey"] = hexLower(publicKey.data(), publicKey.size());
    object["signature"] = hexLower(signature.data(), signature.size());
    return object.dump(2) + "\n";
}

// Byte equality alone decides; the maps only serve to name a path in the message. Missing or
// changed items are reported before added ones, each group in path order.
std::optional<std::string> firstDifference(const std::string& sealedManifest, const std::string& actualManifest) {
    if (sealedManifest == actualManifest) return std::nullopt;
    auto sealed = entryLines(sealedManifest), actual = entryLines(actualManifest);
    for (const auto& [path, line] : sealed) {
        auto it = actual.find(path);
        if (it == actual.end() || it->second != line) return "a sealed resource is missing or invalid: " + path;
    }
    for (const auto& [path, line] : actual)
        if (!sealed.count(path)) return "a file was added to the sealed bundle: " + path;
    // Reached when the entry lines agree by path but the texts still differ, for example in the
    // version line.
    return std::string("the sealed identity does not match the bundle");
}

bool verifyEd25519(const PublicKey& publicKey, std::string_view message, const std::vector<std::uint8_t>& signature) {
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, publicKey.data(), publicKey.size()), &EVP_PKEY_free);
    if (!key) return false;
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    // No digest is named because Ed25519 does its own hashing; OpenSSL requires a null digest and
    // the one-shot verify call for it.
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1) return false;
    // The call can also return zero or a negative value, so only exactly 1 counts as a valid
    // signature.
    return EVP_DigestVerify(ctx.get(), signature.data(), signature.size(),
                            reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
}

std::optional<PublicKey> parsePublicKeyHex(std::string_view hex) {
    std::vector<std::uint8_t> bytes;
    // 64 digits make 32 bytes, the size of an Ed25519 public key. The length is tested first, so
    // the copy below always moves exactly 32 bytes.
    if (hex.size() != 64 || !fromHex(hex, bytes)) return std::nullopt;
    PublicKey key{};
    std::copy(bytes.begin(), bytes.end(), key.begin());
    return key;
}

}  // namespace zorvy::update::BundleSeal

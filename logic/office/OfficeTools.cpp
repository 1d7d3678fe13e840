/*
 * Routes reading, creating, editing and exporting of office files by the lower-cased extension of
 * their path: Word, spreadsheet and presentation packages go straight to their engines, while
 * other supported formats pass through LibreOfficeBridge. Reading and exporting let exceptions
 * reach the caller; create and edit turn them into the sentence they return. Bridge work happens
 * in a folder that a scope guard removes. The functions at the end bind one settings value to
 * these operations for the rest of the program.
 */
#include "office/OfficeTools.h"

#include "common/Text.h"
#include "common/Uuid.h"
#include "files/FileSystemItems.h"
#include "files/FileTools.h"
#include "office/MiniZip.h"
#include "office/OfficePresentationEngine.h"
#include "office/OfficeWordEngine.h"
#include "office/SpreadsheetEngine.h"

namespace fs = std::filesystem;

namespace zorvy::office::OfficeTools {

namespace {

std::string facadeQuoted(const fs::path& path) { return "`" + path.string() + "`"; }

// "Plan.DOCX" gives "docx", in lower case and without the dot, which is the form the comparisons
// below expect.
std::string facadeExtension(const fs::path& path) { return files::FileTools::lowercasedExtension(path.string()); }

// The whole file, or nothing when it is missing, not a regular file or unreadable.
std::optional<std::string> facadeReadBytes(const fs::path& file) {
    try {
        return files::FileActionReader::readBytes(file);
    } catch (const std::exception&) {
        // The reason is dropped here; readText chooses between a conversion and its own unreadable
        // error.
        return std::nullopt;
    }
}

// The text of a converted copy of `file`, its temporary folder removed afterwards.
std::string readConverted(const fs::path& file, const LibreOfficeBridge::Settings& settings) {
    const auto [copy, folder] = LibreOfficeBridge::convertedCopyForReading(file, settings);
    // The guard must stand before the read, so that the folder outlives it and still goes when
    // readText throws.
    const LibreOfficeBridge::ScopedFolderRemoval removal(folder);
    // Re-enters readText, so the copy needs an extension that an engine reads directly; a
    // convertible one would start another conversion.
    return readText(copy, settings);
}

// The package bytes of a new file of the modern extension `extension`.
std::string modernPackage(const std::string& extension, const Json* content, const std::string& title,
                          const Environment& env) {
    if (extension == "docx") return OfficeWordEngine::create(content, title, kAuthor, env);
    if (extension == "xlsx" || extension == "xlsm")
        return OfficeSpreadsheetEngine::create(content, title, kAuthor, extension == "xlsm");
    // Any other extension ends up as a presentation, so callers must rule out unsupported ones
    // first.
    return OfficePresentationEngine::create(content, title, kAuthor, env);
}

void writeAtomically(const fs::path& path, const std::string& bytes) {
    files::atomicReplaceFile(path, files::scratchPathFor(path), bytes);
}

}  // namespace

std::string readText(const fs::path& file, const LibreOfficeBridge::Settings& settings) {
    const std::string ext = facadeExtension(file);
    const bool convertible = LibreOfficeBridge::legacyOrNativeSuffixes().count(ext) > 0;
    const std::optional<std::string> bytes = facadeReadBytes(file);
    if (!bytes) {
        // Having no bytes is not final for a convertible format: the path may be a folder, which
        // the bridge gets to try.
        if (convertible) return readConverted(file, settings);
        throw OfficeError::unreadable(file.string());
    }
    // A damaged archive reads as an empty package; the engine then names the part it misses.
    // Only parts a text reader may read are held: the Word text is one part, and pictures and
    // embedded objects are never read for text, so other members cost nothing held.
    const MiniZip::EntryFilter keep = [&ext](std::string_view name) {
        // An engine sees only what passes here: if Word reading ever needs a second part, this
        // test must admit it first.
        if (ext == "docx") return name == "word/document.xml";
        const bool binaryFolder =
            name.find("/media/") != std::string_view::npos || name.find("/embeddings/") != std::string_view::npos;
        // "ppt/media/image1.png" is dropped, but an .xml or .rels member is kept even inside those
        // two folders.
        return !binaryFolder || name.ends_with(".xml") || name.ends_with(".rels");
    };
    // Convertible files pass through here too, before their extension is tested, so bytes that are
    // no archive must not throw.
    const Package entries = MiniZip::read(*bytes, keep);
    if (ext == "docx") return OfficeWordEngine::read(entries, file.string());
    if (ext == "xlsx" || ext == "xlsm") return OfficeSpreadsheetEngine::read(entries, file);
    if (ext == "pptx") return OfficePresentationEngine::read(entries, file.string());
    if (convertible) return readConverted(file, settings);
    throw OfficeError::unsupported(ext);
}

std::string create(const fs::path& path, const Json* content, const LibreOfficeBridge::Settings& settings) {
    const std::string failure = "Could not create " + facadeQuoted(path) + ": ";
    std::error_code ec;
    // A bare name such as "report.docx" has no parent; the step is skipped and `ec` stays clear.
    if (!path.parent_path().empty()) fs::create_directories(path.parent_path(), ec);
    if (ec) return failure + ec.message();
    const std::string ext = facadeExtension(path);
    // Only the last extension goes: "Q3.final.docx" is titled "Q3.final".
    const std::string title = path.stem().string();
    try {
        if (ext == "docx" || ext == "xlsx" || ext == "xlsm" || ext == "pptx") {
            // The package is complete before the write begins, so an engine that throws leaves an
            // existing file as it was.
            writeAtomically(path, modernPackage(ext, content, title, *settings.environment));
            return "Created Office document " + facadeQuoted(path) + " with professional formatting.";
        }
        if (ext == "pages" || ext == "numbers" || ext == "key") {
            const auto family = LibreOfficeBridge::family(ext);
            // The family is dereferenced unchecked: an extension added to the condition above must
            // also be known to the bridge.
            const std::string modern = LibreOfficeBridge::modernExtension(*family);
            const fs::path temporary = LibreOfficeBridge::temporaryDirectory(*settings.environment);
            fs::create_directories(temporary);
            // A fresh UUID keeps creations with the same title out of each other's folder.
            const fs::path folder = temporary / ("Zorvy-Office-Create-" + makeUuid());
            LibreOfficeBridge::createPrivateFolder(folder);
            const LibreOfficeBridge::ScopedFolderRemoval removal(folder);
            const fs::path staged = folder / (title + "." + modern);
            writeAtomically(staged, modernPackage(modern, content, title, *settings.environment));
            // Has to finish before the scope ends, because the guard then deletes the staged
            // package it reads from.
            LibreOfficeBridge::exportFile(staged, path, settings);
            return "Created macOS Office document " + facadeQuoted(path) + ".";
        }
        throw OfficeError::unsupported(ext);
    } catch (const std::exception& error) {
        return failure + files::describeError(error);
    }
}

std::string edit(const fs::path& path, const Json& arguments, const LibreOfficeBridge::Settings& settings) {
    std::string command;
    // Arguments that are no object, or a missing or null command, leave it empty and are refused
    // below; a number such as 5 becomes "5".
    if (arguments.is_object())
        if (const auto found = arguments.find("command"); found != arguments.end() && !found->is_null())
            command = found->is_string() ? found->get<std::string>() : JSONText::dump(*found);
    // Engines get this cleaned form, so " Save\n" arrives as "save", while `arguments` still holds
    // the original spelling.
    command = text::lowercased(text::trimWhitespaceAndNewlines(command));
    try {
        // Thrown inside the try, so the caller receives it as a "Could not update" sentence.
        if (command.empty()) throw OfficeError::invalidCommand("Office editing requires a command.");
        const std::string ext = facadeExtension(path);
        std::string note;
        if (ext == "docx")
            note = OfficeWordEngine::edit(path, command, arguments, *settings.environment);
        else if (ext == "xlsx" || ext == "xlsm")
            OfficeSpreadsheetEngine::edit(path, command, arguments);
        else if (ext == "pptx")
            OfficePresentationEngine::edit(path, command, arguments);
        else
            throw OfficeError::unsupported(ext);
        // Only the Word branch sets a note; without one the sentence ends right after the command.
        return "Updated " + facadeQuoted(path) + " with " + command + (note.empty() ? "" : ": " + note) + ".";
    } catch (const std::exception& error) {
        return "Could not update " + facadeQuoted(path) + ": " + files::describeError(error);
    }
}

std::string exportFile(const fs::path& source, const fs::path& destination, const LibreOfficeBridge::Settings& settings) {
    // A failure leaves as an exception, unlike in create and edit, so the success sentence is
    // reached only when the bridge returns.
    LibreOfficeBridge::exportFile(source, destination, settings);
    return "Exported " + facadeQuoted(source) + " to " + facadeQuoted(destination) + ".";
}

}  // namespace zorvy::office::OfficeTools

namespace zorvy::office {

std::string OfficeDocumentEngines::createOffice(const fs::path& target, const Json& content) {
    // JSON null becomes a null pointer, the engines' sign for no authored content; otherwise the
    // pointer is to the caller's own object.
    return OfficeTools::create(target, content.is_null() ? nullptr : &content, settings_);
}

std::string OfficeDocumentEngines::editOffice(const fs::path& target, const Json& arguments) {
    return OfficeTools::edit(target, arguments, settings_);
}

std::string OfficeDocumentEngines::exportOffice(const fs::path& source, const fs::path& destination) {
    return OfficeTools::exportFile(source, destination, settings_);
}

// Yields no value whatever the arguments, and writes nothing.
std::optional<std::string> OfficeDocumentEngines::writePDF(const fs::path&, const Json&) { return std::nullopt; }

files::DocumentTextReaders withOfficeReader(files::DocumentTextReaders readers, LibreOfficeBridge::Settings settings) {
    // Settings are captured by value because the reader outlives this call; a reference would
    // dangle. Any earlier readOffice is replaced, and the other readers pass through unchanged.
    readers.readOffice = [settings](const fs::path& file) { return OfficeTools::readText(file, settings); };
    return readers;
}

}  // namespace zorvy::office

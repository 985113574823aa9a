/*
 * Holds the steps that turn finished text into an export on disk. A name is cleaned and cut to
 * length, the folder is checked, and the data goes into a randomly named file that is renamed over
 * the target. ExportFile carries the state between these steps: an open stream means writing is
 * possible, and a set temporary means there is a file to remove on destruction. Callers construct
 * it, write while it is open, then call commit; writeGzipExport runs that whole sequence for text.
 */
#include "plugin/export/ExportFiles.h"

#if !JUCE_WINDOWS
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace qo {

namespace {

constexpr int kStreamBufferBytes = 16384;
constexpr int kGzipLevel = 9;
constexpr int kGzipWindowBits = 31;     // 15 bits of window, with the gzip wrapper

// Besides the low control characters this leaves out D800 to DFFF, the surrogate halves, which are
// not characters on their own. 0x7F passes here, although withoutControlCharacters drops it.
bool allowedInXml(juce::juce_wchar c) noexcept
{
    return c == 0x09 || c == 0x0A || c == 0x0D || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

// Stricter than allowedInXml, because it serves file names: tab, line feed and carriage return go
// too, being below 0x20.
juce::String withoutControlCharacters(const juce::String& text)
{
    juce::String result;
    for (auto p = text.getCharPointer(); !p.isEmpty();) {
        const juce::juce_wchar c = p.getAndAdvance();
        if (c >= 0x20 && c != 0x7F)
            result << juce::String::charToString(c);
    }
    return result;
}

/// Creates `file` only if nothing (not even a dangling link) stands under its
/// name, readable and writable by this user alone.
bool createExclusively(const juce::File& file)
{
#if JUCE_WINDOWS
    return !file.exists() && file.create().wasOk();
#else
    // O_EXCL makes the call fail when the name is taken, so an existing file is neither opened nor
    // emptied.
    const int fd = ::open(file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          S_IRUSR | S_IWUSR);
    if (fd < 0)
        return false;
    ::close(fd);
    // The empty file stays behind, and ExportFile opens it again by name for its stream.
    return true;
#endif
}

/// Moves `from` over `to` in one step; a link at `to` is replaced itself.
bool replaceAtomically(const juce::File& from, const juce::File& to)
{
#if JUCE_WINDOWS
    return from.replaceFileIn(to);
#else
    // rename works in one step only within one file system, which holds here because the temporary
    // file and the target share a folder.
    return ::rename(from.getFullPathName().toRawUTF8(), to.getFullPathName().toRawUTF8()) == 0;
#endif
}

} // namespace

juce::File exportFolder()
{
    const juce::File temp = juce::File::getSpecialLocation(juce::File::tempDirectory);
#if JUCE_WINDOWS
    return temp.getChildFile("Quorvane");
#else
    return temp.getChildFile("Quorvane-" + juce::String(static_cast<juce::int64>(::geteuid())));
#endif
}

bool prepareExportFolder(const juce::File& folder, juce::String& failure)
{
#if JUCE_WINDOWS
    folder.createDirectory();
    if (!folder.isDirectory()) {
        failure = "Cannot create the export folder " + folder.getFullPathName();
        return false;
    }
    return true;
#else
    const juce::String fullPath = folder.getFullPathName();
    const char* path = fullPath.toRawUTF8();
    // EEXIST is let through because an earlier export normally left the folder there; the checks
    // below then judge what stands under the name.
    if (::mkdir(path, S_IRWXU) != 0 && errno != EEXIST) {
        failure = "Cannot create the export folder " + folder.getFullPathName();
        return false;
    }
    struct stat info {};
    // lstat describes a link itself, where stat would describe the folder it points to and let it
    // pass.
    if (::lstat(path, &info) != 0 || !S_ISDIR(info.st_mode)) {
        // A link or a file planted under the folder's name by someone else:
        // following it would write where they chose.
        failure = "The export folder " + folder.getFullPathName() + " is not a plain folder";
        return false;
    }
    if (info.st_uid != ::geteuid()) {
        failure = "The export folder " + folder.getFullPathName() + " belongs to another user";
        return false;
    }
    // Comes after the owner check, since only the owner or root may change the mode. A folder
    // found with mode 0755 has group and other bits set and is brought to 0700.
    if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0 && ::chmod(path, S_IRWXU) != 0) {
        failure = "Cannot make the export folder " + folder.getFullPathName() + " private";
        return false;
    }
    return true;
#endif
}

juce::String tempoText(double bpm)
{
    // Zeros must go before the point: 100.0 is "100.0", then "100.", then "100". The point stops
    // the first trim, so the zeros of the whole number stay.
    return juce::String(bpm, 1).trimCharactersAtEnd("0").trimCharactersAtEnd(".");
}

juce::String exportFileName(const juce::String& title, const juce::String& suffix)
{
    juce::String stem =
        withoutControlCharacters(juce::File::createLegalFileName(title.isEmpty() ? juce::String("Quorvane") : title));
    const auto suffixBytes = static_cast<int>(suffix.getNumBytesAsUTF8());
    // The suffix is kept whole. With " 120bpm.alc" (11 bytes) the stem may take 244 bytes, so 100
    // characters of three bytes each are cut to 81, which is 243 bytes. The empty test ends the
    // loop when the suffix alone is too long.
    while (stem.isNotEmpty() && static_cast<int>(stem.getNumBytesAsUTF8()) + suffixBytes > kMaxFileNameBytes)
        stem = stem.dropLastCharacters(1);
    return stem + suffix;
}

juce::String xmlSafe(const juce::String& text)
{
    // The first pass stops at the first forbidden character; text without one is returned as it
    // is, with no rebuilding.
    bool clean = true;
    for (auto p = text.getCharPointer(); !p.isEmpty() && clean;)
        clean = allowedInXml(p.getAndAdvance());
    if (clean)
        return text;
    juce::String result;
    for (auto p = text.getCharPointer(); !p.isEmpty();) {
        const juce::juce_wchar c = p.getAndAdvance();
        if (allowedInXml(c))
            result << juce::String::charToString(c);
    }
    return result;
}

ExportFile::ExportFile(const juce::String& fileName)
{
    const juce::File folder = exportFolder();
    if (!prepareExportFolder(folder, failure))
        return;
    target = folder.getChildFile(fileName);
    // An empty File means that no name has been won yet. A name already taken costs one of the
    // eight attempts, and the next one draws a new random number.
    for (int attempt = 0; attempt < 8 && temporary == juce::File(); ++attempt) {
        const juce::File candidate =
            folder.getChildFile(".export-" + juce::String::toHexString(juce::Random::getSystemRandom().nextInt64()) +
                                ".part");
        // Set only after this object has created the file, so the destructor cannot delete a file
        // that was there before.
        if (createExclusively(candidate))
            temporary = candidate;
    }
    if (temporary == juce::File()) {
        failure = "Cannot create a file in the export folder " + folder.getFullPathName();
        return;
    }
    stream = std::make_unique<juce::FileOutputStream>(temporary, kStreamBufferBytes);
    if (stream->failedToOpen()) {
        failure = "Cannot open " + temporary.getFullPathName() + ": " + stream->getStatus().getErrorMessage();
        // Makes isOpen false, while temporary stays set so that the destructor still removes the
        // empty file.
        stream.reset();
    }
}

ExportFile::~ExportFile()
{
    // Closed first, because Windows does not delete a file that is still open.
    stream.reset();
    if (temporary != juce::File())
        temporary.deleteFile();
}

juce::File ExportFile::commit()
{
    // Also covers a second call, as the first one closes the stream. The failure text from the
    // constructor is left untouched.
    if (stream == nullptr)
        return {};
    stream->flush();
    // Read after the flush, which may be the first write to reach the disk and fail, and before
    // the reset that destroys the stream.
    const juce::Result status = stream->getStatus();
    stream.reset();
    if (status.failed()) {
        failure = "Cannot write " + target.getFileName() + ": " + status.getErrorMessage();
        return {};
    }
    if (!replaceAtomically(temporary, target)) {
        failure = "Cannot put " + target.getFileName() + " in place";
        return {};
    }
    // The file now lives under the target's name, so the destructor has nothing left to remove.
    temporary = juce::File();
    return target;
}

juce::File writeGzipExport(const juce::String& fileName, const juce::String& text, juce::String* failure)
{
    ExportFile file(fileName);
    // The block ends the compressor's life before commit closes the stream it writes into. When
    // the file is not open, commit returns an empty file and the reason is already set.
    if (file.isOpen()) {
        juce::GZIPCompressorOutputStream gzip(file.output(), kGzipLevel, kGzipWindowBits);
        gzip.write(text.toRawUTF8(), text.getNumBytesAsUTF8());
        gzip.flush();
    }
    const juce::File written = file.commit();
    if (written == juce::File() && failure != nullptr)
        *failure = file.failure;
    return written;
}

} // namespace qo

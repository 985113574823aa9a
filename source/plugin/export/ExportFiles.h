#pragma once
// What the three exports share: the folder they write to, the names of
// their files, text that is safe to put into XML, and a file that appears
// under its name only once it is complete.

#include <juce_core/juce_core.h>

#include <memory>

namespace qo {

/// The longest file name, in bytes, that the file systems we write to accept.
inline constexpr int kMaxFileNameBytes = 255;

/// The folder the exports go to: "Quorvane" in the user's temporary folder.
/// Where that folder is shared by all users (/tmp), the folder carries the
/// user id, so every user has one of their own.
juce::File exportFolder();

/// Creates the export folder when it is missing and checks that it is safe
/// to write into: a real folder (not a symbolic link) that belongs to this
/// user and that nobody else may write to. Returns false with a reason when
/// it is not.
bool prepareExportFolder(const juce::File& folder, juce::String& failure);

/// The tempo as the file names show it: one decimal at most, no trailing
/// zeros or point (120.0 gives "120", 92.5 gives "92.5").
juce::String tempoText(double bpm);

/// The file name for a song title: the title ("Quorvane" when it is empty)
/// made a legal file name, then `suffix`. The title part is shortened by
/// whole characters until the name fits `kMaxFileNameBytes` in UTF-8.
juce::String exportFileName(const juce::String& title, const juce::String& suffix);

/// `text` without the characters XML 1.0 cannot hold (control characters
/// other than tab, line feed and carriage return, and U+FFFE, U+FFFF), which
/// would make the whole file unreadable.
juce::String xmlSafe(const juce::String& text);

/// An export file being written. The data goes to a hidden file of its own
/// in the export folder; `commit` moves it over the target in one step, so
/// the target is never half-written and never mixes old and new data. A
/// planted symbolic link in the target's place is replaced, never followed.
/// An uncommitted file is removed.
class ExportFile {
public:
    explicit ExportFile(const juce::String& fileName);
    ~ExportFile();
    ExportFile(const ExportFile&) = delete;
    ExportFile& operator=(const ExportFile&) = delete;

    /// False when the folder or the file could not be opened; see `failure`.
    bool isOpen() const noexcept { return stream != nullptr; }
    /// The stream onto the hidden file (16 KiB buffer). Only while open.
    juce::FileOutputStream& output() noexcept { return *stream; }

    /// Flushes and closes the stream and puts the file in place. Returns
    /// the target, or an empty file (and the reason in `failure`) when
    /// anything failed; the old target is then left as it was.
    juce::File commit();

    juce::String failure;

private:
    juce::File target;
    juce::File temporary;
    std::unique_ptr<juce::FileOutputStream> stream;
};

/// Writes `text` as UTF-8, gzip-compressed (level 9, gzip wrapper), to the
/// export file `fileName`. Returns the file, or an empty file on failure,
/// with the reason in `*failure` when given.
juce::File writeGzipExport(const juce::String& fileName, const juce::String& text, juce::String* failure);

} // namespace qo

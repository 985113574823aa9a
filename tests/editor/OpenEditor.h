#pragma once
// The plug-in's window as a host holds it.

#include "editor/PluginEditor.h"

#include <memory>

namespace editortest {

/// Closes an editor as a host's wrapper does: the processor hears of it first.
struct CloseEditor {
    void operator()(PluginEditor* editor) const
    {
        editor->getAudioProcessor()->editorBeingDeleted(editor);
        delete editor;
    }
};
using OpenEditor = std::unique_ptr<PluginEditor, CloseEditor>;

} // namespace editortest

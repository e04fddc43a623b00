// SPDX-License-Identifier: Apache-2.0
// A message to the main window followed by the clipboard text the presets command reads: the
// first 24 bytes are the stored request, the rest the clipboard text.
#include "remote/remote_commands.h"

#include <cstddef>
#include <cstdint>

namespace {

struct NullDevice : spektola::remote::RemoteDevice {
    int moduleNumber() const override { return 3; }
    int16_t start(int) override { return 0; }
    int16_t stop() override { return 0; }
    int16_t clear() override { return 0; }
    // The presets text is parsed into a record of the fuzzer's own, as the module's would be.
    int16_t applyPresets(const std::function<bool(mca::McaStatus&)>& edit) override {
        edit(record);
        return 0;
    }
    mca::McaStatus record{};
};

struct BufferClipboard : spektola::files::Clipboard {
    std::optional<QString> content;
    bool hasContent() const override { return content.has_value(); }
    QString text() const override { return content.value_or(QString()); }
    void setText(const QString& t) override { content = t; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static spektola::TComData store;
    static bool once = [] {
        store.resetToDefaults();
        store.startupFolder = "/nonexistent-folder-of-the-fuzzer";
        store.copySetupToSlots();
        store.connected = true;
        return true;
    }();
    (void)once;
    static NullDevice device;
    static BufferClipboard clipboard;
    struct Window : spektola::remote::RemoteWindow {
        void redrawModulePlot() override {}
        bool takeReply(int64_t, int64_t) override { return true; }
    };
    static Window window;
    static spektola::remote::RemoteCommandHandler handler(store, device, clipboard, &window);

    const std::size_t head = size < 24 ? size : 24;
    auto message = winmsg::decodeRequest(data, head);
    std::size_t textStart = head;
    if (!message) {
        // Most inputs do not carry the magic: run the presets command on the whole text.
        message = winmsg::Message{spektola::remote::kWmChar, spektola::remote::kCmdPresets, 0};
        textStart = 0;
    }
    clipboard.content = QString::fromUtf8(reinterpret_cast<const char*>(data + textStart),
                                          static_cast<qsizetype>(size - textStart));
    handler.handle(*message);
    const int width = store.display.view(spektola::kModuleSlot).width;
    if (width < 1 || width > 8192) __builtin_trap();
    return 0;
}

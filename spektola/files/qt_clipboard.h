// SPDX-License-Identifier: Apache-2.0
// The system clipboard (QClipboard). Under X11 the text stays available while this program runs.
#pragma once

#include "files/files_ports.h"

namespace spektola::files {

// The clipboard of the remote commands: the outside controller puts its text on the clipboard
// just before its command, and a busy machine may take a while to tell this program that the
// clipboard changed hands.
inline constexpr int kRemoteOwnerChangeWaitMs = 2000;

class QtClipboard : public Clipboard {
public:
    // `ownerChangeWaitMs`: how long a read waits, while this program still owns the clipboard,
    // for the event that another program took it (see text()).
    explicit QtClipboard(int ownerChangeWaitMs = 250) : ownerChangeWaitMs_(ownerChangeWaitMs) {}
    bool hasContent() const override;
    QString text() const override;
    void setText(const QString& text) override;

private:
    int ownerChangeWaitMs_;
};

} // namespace spektola::files

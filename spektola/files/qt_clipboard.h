// The system clipboard (QClipboard). Under X11 the text stays available while this program runs.
#pragma once

#include "files/files_ports.h"

namespace spektola::files {

class QtClipboard : public Clipboard {
public:
    bool hasContent() const override;
    QString text() const override;
    void setText(const QString& text) override;
};

} // namespace spektola::files

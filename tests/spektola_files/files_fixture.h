// SPDX-License-Identifier: Apache-2.0
// A fixture with a data store, a scripted prompt, the fakes and a temporary folder as the
// start-up folder.
#pragma once

#include "files_fakes.h"
#include "spektola/fake_prompt.h"

#include "common/status_record.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace testutil {

class FilesTest : public testing::Test {
protected:
    FilesTest()
        : language(numberedMessages()),
          files(data, prompt, language, window, plot, dialogs, clipboard) {
        data.startupFolder = dir.path().toStdString();
        data.resetToDefaults();
        data.copySetupToSlots();
    }

    QString path(const QString& name) const { return dir.filePath(name); }
    static QByteArray readAll(const QString& p) {
        QFile f(p);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // A slot with counts 10 * channel and a recognisable record.
    void fillSlot(int slot, int channels, const char* comment = "run one") {
        auto& r = data.status[slot];
        r.mode = mca::kModePha;
        r.phaMemorySize = static_cast<int16_t>(channels);
        mca::setFieldText(r.comment, comment);
        for (int i = 0; i < spektola::kChannels; ++i)
            data.spectra[slot][i] = i < channels ? 10 * i : 0;
        if (slot == spektola::kModuleSlot) data.syncModuleSlot(); // handed to the module
    }

    QTemporaryDir dir;
    spektola::TComData data;
    FakePrompt prompt;
    spektola::LanguageTexts language;
    FakeWindow window;
    FakePlot plot;
    FakeDialogs dialogs;
    FakeClipboard clipboard;
    spektola::files::FilesCommands files;
};

} // namespace testutil

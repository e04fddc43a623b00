// SPDX-License-Identifier: Apache-2.0
// Start-up pieces without widgets: the module number from its text, the base name of the setup
// file, and loading and saving the setup file with Infseed's help.
#pragma once

#include "acquisition/com_data.h"
#include "acquisition/language_file.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <string>

namespace platform {
class Prompt;
}

namespace spektola {

// The decimal number of the text; anything that is not a number from 1 to 16 gives 1.
int moduleNumberFromText(const QString& text);

// "Spektola" without a parameter or with "NONE", otherwise the parameter.
QString setupBaseName(const QStringList& arguments);
bool hasBaseNameParameter(const QStringList& arguments);

// Captions of the setup-file messages.
QString setupLoadCaption();  // "Open Inf. File load"
QString setupWriteCaption(); // "Open Inf. File write"

class SetupFile : public QObject {
    Q_OBJECT
public:
    SetupFile(TComData& data, platform::Prompt& prompt, const LanguageTexts& language,
              QObject* parent = nullptr);

    QString baseName = QStringLiteral("Spektola");
    int moduleNumber = 1;
    // Folders searched for Infseed (start-up folder first, then the program's folder).
    QStringList programFolders;
    int infseedTimeoutMs = 3000;

    std::string path() const;

    // Starts Infseed with the file's path and, once it has ended (at most infseedTimeoutMs
    // later), reads the file into the setup record; writes the file from the record when it is
    // still missing or cannot be read (message 88). `done` runs on the window thread.
    void load(std::function<void()> done);
    bool loading() const { return loading_; }

    // Writes the setup record; -2 with message 89 when the file cannot be written.
    int save();

private:
    void readFile();

    TComData& data_;
    platform::Prompt& prompt_;
    const LanguageTexts& language_;
    bool loading_ = false;
    std::function<void()> done_;
};

} // namespace spektola

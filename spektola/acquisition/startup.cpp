// SPDX-License-Identifier: Apache-2.0
#include "acquisition/startup.h"
#include "acquisition/message_ids.h"

#include "common/data_file.h"
#include "common/paths.h"
#include "common/setup_file.h"
#include "platform/program.h"
#include "platform/prompt.h"

namespace spektola {

int moduleNumberFromText(const QString& text) {
    bool ok = false;
    const int n = text.trimmed().toInt(&ok, 10);
    if (!ok || n < 1 || n > 16) return 1;
    return n;
}

bool hasBaseNameParameter(const QStringList& arguments) {
    return arguments.size() > 1 && arguments[1] != QLatin1String("NONE");
}

QString setupBaseName(const QStringList& arguments) {
    return hasBaseNameParameter(arguments) ? arguments[1] : QStringLiteral("Spektola");
}

QString setupLoadCaption() {
    return QStringLiteral("Open Inf. File load");
}
QString setupWriteCaption() {
    return QStringLiteral("Open Inf. File write");
}

SetupFile::SetupFile(TComData& data, platform::Prompt& prompt, const LanguageTexts& language,
                     QObject* parent)
    : QObject(parent), data_(data), prompt_(prompt), language_(language) {}

std::string SetupFile::path() const {
    return mca::setupFilePath(data_.startupFolder, baseName.toLocal8Bit().toStdString(),
                              moduleNumber);
}

void SetupFile::load(std::function<void()> done) {
    if (loading_) return;
    loading_ = true;
    done_ = std::move(done);
    const QString program = platform::findProgram(programFolders, QStringLiteral("Infseed"));
    if (program.isEmpty()) {
        readFile();
        return;
    }
    platform::startWatched(program, {QString::fromLocal8Bit(path().c_str())},
                           QString::fromLocal8Bit(data_.startupFolder.c_str()), infseedTimeoutMs,
                           this, [this](bool) { readFile(); });
}

void SetupFile::readFile() {
    const std::string file = path();
    if (!mca::fileExists(file)) {
        save();
    } else if (mca::loadSetupFile(file, data_.setup) == mca::SetupLoadResult::OpenFailed) {
        prompt_.message(language_.message(msg::kCannotRead), setupLoadCaption(),
                        platform::MessageIcon::Error, platform::MessageButtons::Ok);
        save();
    }
    loading_ = false;
    auto done = std::move(done_);
    done_ = {};
    if (done) done();
}

int SetupFile::save() {
    if (mca::saveSetupFile(path(), data_.setup, moduleNumber) != 0) {
        prompt_.message(language_.message(msg::kCannotWrite), setupWriteCaption(),
                        platform::MessageIcon::Error, platform::MessageButtons::Ok);
        return -2;
    }
    return 0;
}

} // namespace spektola

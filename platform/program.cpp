// SPDX-License-Identifier: Apache-2.0
#include "platform/program.h"

#include <QDir>
#include <QFileInfo>
#include <QObject>
#include <QProcess>
#include <QTimer>

#include <memory>

namespace platform {

QString findFileNoCase(const QString& folder, const QString& name) {
    if (name.isEmpty() || name.contains(QLatin1Char('/'))) return {};
    const QDir dir(folder.isEmpty() ? QStringLiteral(".") : folder);
    const QFileInfo exact(dir.filePath(name));
    if (exact.isFile()) return exact.filePath();
    const QStringList entries = dir.entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& entry : entries) {
        if (entry.compare(name, Qt::CaseInsensitive) == 0) return dir.filePath(entry);
    }
    return {};
}

QString findProgram(const QStringList& folders, const QString& name) {
    QStringList names{name};
    if (name.endsWith(QStringLiteral(".exe"), Qt::CaseInsensitive)) {
        names.append(name.left(name.size() - 4));
    } else {
        names.append(name + QStringLiteral(".EXE"));
    }
    for (const QString& folder : folders) {
        for (const QString& candidate : names) {
            const QString path = findFileNoCase(folder, candidate);
            if (path.isEmpty()) continue;
            const QFileInfo info(path);
            if (info.isFile() && info.isExecutable()) return info.absoluteFilePath();
        }
    }
    return {};
}

bool startDetached(const QString& program, const QStringList& arguments,
                   const QString& workingFolder) {
    if (program.isEmpty()) return false;
    return QProcess::startDetached(program, arguments, workingFolder);
}

void startWatched(const QString& program, const QStringList& arguments,
                  const QString& workingFolder, int timeoutMs, QObject* context,
                  std::function<void(bool ended)> finished) {
    auto* process = new QProcess(context);
    auto done = std::make_shared<bool>(false);
    auto finish = [process, done, finished](bool ended) {
        if (*done) return;
        *done = true;
        // A program that overran its time goes on alone: the process object lets go of it.
        if (process->state() != QProcess::NotRunning) {
            process->disconnect();
            process->setParent(nullptr);
            QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
        } else {
            process->deleteLater();
        }
        if (finished) finished(ended);
    };
    QObject::connect(
        process, &QProcess::finished, context,
        [finish](int, QProcess::ExitStatus status) { finish(status == QProcess::NormalExit); });
    QObject::connect(process, &QProcess::errorOccurred, context,
                     [finish](QProcess::ProcessError error) {
                         if (error == QProcess::FailedToStart) finish(false);
                     });
    if (timeoutMs >= 0) {
        QTimer::singleShot(timeoutMs, process, [finish] { finish(false); });
    }
    process->setWorkingDirectory(workingFolder);
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    process->start(program, arguments);
}

} // namespace platform

// SPDX-License-Identifier: Apache-2.0
// Starting other programs: always with an argument list, never through a shell.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class QObject;

namespace platform {

// Looks for `name` in each folder in turn, ignoring case, with or without the ending ".EXE",
// and returns the path of the first executable regular file found; empty when there is none.
QString findProgram(const QStringList& folders, const QString& name);

// Looks for a regular file by name in a folder, ignoring case; empty when there is none.
QString findFileNoCase(const QString& folder, const QString& name);

// Starts a program without waiting. False when it could not be started.
bool startDetached(const QString& program, const QStringList& arguments,
                   const QString& workingFolder);

// Starts a program and calls `finished` exactly once, on the thread of `context`, when it has
// ended (true), could not be started (false) or did not end within `timeoutMs` (false; it is then
// left running on its own). A negative timeout waits without limit. Never blocks.
void startWatched(const QString& program, const QStringList& arguments,
                  const QString& workingFolder, int timeoutMs, QObject* context,
                  std::function<void(bool ended)> finished);

} // namespace platform

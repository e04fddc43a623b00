// SPDX-License-Identifier: Apache-2.0
// What both programs say of a module that stopped answering and of its return.
#pragma once

#include <QString>

namespace widgets {

// Status bar while the module is lost and while it is held after coming back reset.
QString moduleLostText(int module, const QString& serial);
QString moduleHeldText(int module);
// The warning when it answers again: whether it kept its memory or was reset.
QString moduleReturnedText(int module, const QString& serial, bool reset);

} // namespace widgets

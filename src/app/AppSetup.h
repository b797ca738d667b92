#pragma once

/// The process-wide set-up every start of the application shares (the executable, the window tests, the
/// benchmarks): names, locale, fonts, the controls style, the QML modules linked in and how freed memory goes
/// back to the system.
namespace AppSetup {

/// Call once, right after the QGuiApplication is created.
void prepareApplication();

} // namespace AppSetup

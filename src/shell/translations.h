// Qt's own texts in Russian: the standard dialogs (printer set-up, file choosers), the buttons
// of Qt's own boxes and the entries' context menus come from Qt's Russian translations
// (Debian's qt6-translations-l10n). The program's own texts are never translated: the ones
// given in English stay exactly as they are.
#pragma once

class QTranslator;

namespace tarvel {

// Installs Qt's Russian translations into the application; call once, after the application
// object exists and before any window is shown. Returns the translator (owned by the
// application), or nullptr when the translations are not installed: Qt's texts then stay in
// English.
QTranslator* installQtTranslations();

} // namespace tarvel

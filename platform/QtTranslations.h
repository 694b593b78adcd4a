#pragma once

#include <QString>

class QCoreApplication;

// Qt's own texts (the standard buttons, the context menus of text boxes) in Russian, like the
// rest of the programs, whatever the user's locale: qtbase_ru from the folder given, Qt's own
// translations folder when it is empty. True when they were loaded; otherwise nothing changes
// and Qt keeps its English.
bool LoadQtTranslations(QCoreApplication& app, const QString& folder = QString());

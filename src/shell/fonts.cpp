#include "shell/fonts.h"

#include <QFont>
#include <QString>

namespace tarvel {

void installFontSubstitutions() {
    const QString serif = QStringLiteral("Liberation Serif");
    const QString sans = QStringLiteral("Liberation Sans");
    QFont::insertSubstitution(QStringLiteral("Times New Roman Cyr"), serif);
    QFont::insertSubstitution(QStringLiteral("Times New Roman"), serif);
    QFont::insertSubstitution(QStringLiteral("Arial Cyr"), sans);
}

} // namespace tarvel

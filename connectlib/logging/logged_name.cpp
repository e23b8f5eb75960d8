/*
 * Rewrites a name for a log line one code point at a time. Surrogate pairs are joined first,
 * backslashes are doubled, and control, format, lone surrogate and line or paragraph separator
 * characters become short escapes.
 */
#include "connectlib/logging/logged_name.h"

#include <QChar>

namespace ConnectLib {

namespace {

// Characters that would end the line, vanish or turn the text around.
bool needsEscape(char32_t code)
{
    switch (QChar::category(code)) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Other_Surrogate:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    default:
        return false;
    }
}

QString escaped(char32_t code)
{
    switch (code) {
    case U'\n':
        return QStringLiteral("\\n");
    case U'\r':
        return QStringLiteral("\\r");
    case U'\t':
        return QStringLiteral("\\t");
    default:
        break;
    }
    const QString hex = QString::number(uint(code), 16).toUpper();
    if (code <= 0xFF)
        return QStringLiteral("\\x") + hex.rightJustified(2, QLatin1Char('0'));
    return QStringLiteral("\\u{") + hex.rightJustified(4, QLatin1Char('0')) + QLatin1Char('}');
}

} // namespace

QString loggedName(const QString& name)
{
    QString out;
    out.reserve(name.size());
    for (int i = 0; i < name.size(); ++i) {
        char32_t code = name.at(i).unicode();
        // A pair is one character; a lone half is escaped.
        if (QChar::isHighSurrogate(code) && i + 1 < name.size() &&
            name.at(i + 1).isLowSurrogate()) {
            code = QChar::surrogateToUcs4(name.at(i), name.at(i + 1));
            ++i;
        }
        if (code == U'\\')
            out += QStringLiteral("\\\\");
        else if (needsEscape(code))
            out += escaped(code);
        else
            out += QString::fromUcs4(&code, 1);
    }
    return out;
}

} // namespace ConnectLib

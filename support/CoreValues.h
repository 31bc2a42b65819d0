#pragma once

#include "base/Bytes.h"
#include "base/Utf.h"
#include "db/DbValue.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

// Where the tests meet the core: its texts are UTF-8 (std::string) or UTF-16
// (std::u16string), its values DbValue, its blocks Bytes; the tests keep Qt's
// types and convert here. UTF-8 goes to QString through the core's own
// conversion, unit for unit: Qt's fromStdString() drops a leading U+FEFF,
// which would hide the very change a test looks for.
namespace CoreValues {

inline QString fromUtf16(std::u16string_view text)
{
    return QString(reinterpret_cast<const QChar *>(text.data()), qsizetype(text.size()));
}

inline QString fromUtf8(std::string_view text)
{
    return fromUtf16(Utf::toUtf16(text));
}

inline std::u16string toUtf16(const QString &text)
{
    return text.toStdU16String();
}

inline std::string toUtf8(const QString &text)
{
    return Utf::toUtf8(text.toStdU16String());
}

inline QStringList fromUtf8(const std::vector<std::string> &texts)
{
    QStringList list;
    for (const std::string &text : texts)
        list.append(fromUtf8(text));
    return list;
}

inline std::vector<std::string> toUtf8(const QStringList &texts)
{
    std::vector<std::string> list;
    for (const QString &text : texts)
        list.push_back(toUtf8(text));
    return list;
}

inline Bytes toBytes(const QByteArray &bytes)
{
    return Bytes(reinterpret_cast<const std::uint8_t *>(bytes.constData()),
                 reinterpret_cast<const std::uint8_t *>(bytes.constData()) + bytes.size());
}

inline QByteArray fromBytes(const Bytes &bytes)
{
    return QByteArray(reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size()));
}

// A text value, every UTF-16 unit of `text` kept.
inline DbValue text(const QString &text)
{
    return DbValue(toUtf16(text));
}

// The value a Qt test would have bound: Null for a null QVariant (of its
// kind where the kind has one), else the value of the matching kind.
inline DbValue fromVariant(const QVariant &value)
{
    const int type = value.typeId();
    if (value.isNull() || !value.isValid()) {
        switch (type) {
        case QMetaType::Bool:
            return DbValue::null(DbValue::Kind::Bool);
        case QMetaType::Short:
            return DbValue::null(DbValue::Kind::Int16);
        case QMetaType::Int:
            return DbValue::null(DbValue::Kind::Int32);
        case QMetaType::LongLong:
            return DbValue::null(DbValue::Kind::Int64);
        case QMetaType::Double:
            return DbValue::null(DbValue::Kind::Double);
        case QMetaType::QString:
            return DbValue::null(DbValue::Kind::Text);
        case QMetaType::QByteArray:
            return DbValue::null(DbValue::Kind::Bytes);
        default:
            return DbValue();
        }
    }
    switch (type) {
    case QMetaType::Bool:
        return DbValue(value.toBool());
    case QMetaType::Short:
        return DbValue(std::int16_t(value.value<short>()));
    case QMetaType::Int:
        return DbValue(std::int32_t(value.toInt()));
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
        return DbValue(std::int64_t(value.toLongLong()));
    case QMetaType::Double:
        return DbValue(value.toDouble());
    case QMetaType::QByteArray:
        return DbValue(toBytes(value.toByteArray()));
    default:
        return text(value.toString());
    }
}

// The same value as Qt holds it: QString for text (every unit kept),
// QByteArray for bytes, a null QVariant for Null.
inline QVariant toVariant(const DbValue &value)
{
    if (value.isNull())
        return QVariant();
    switch (value.kind()) {
    case DbValue::Kind::None:
        return QVariant();
    case DbValue::Kind::Bool:
        return QVariant(value.as<bool>());
    case DbValue::Kind::Int16:
        return QVariant(int(value.as<std::int16_t>()));
    case DbValue::Kind::Int32:
        return QVariant(int(value.as<std::int32_t>()));
    case DbValue::Kind::Int64:
        return QVariant(qlonglong(value.as<std::int64_t>()));
    case DbValue::Kind::UInt64:
        return QVariant(qulonglong(value.as<std::uint64_t>()));
    case DbValue::Kind::Float:
        return QVariant(value.as<float>());
    case DbValue::Kind::Double:
        return QVariant(value.as<double>());
    case DbValue::Kind::Text:
        return QVariant(fromUtf16(value.as<std::u16string>()));
    case DbValue::Kind::Bytes:
        return QVariant(fromBytes(value.as<Bytes>()));
    case DbValue::Kind::Exact:
        return QVariant(fromUtf16(value.as<ExactValue>().text));
    }
    return QVariant();
}

inline std::vector<DbValue> fromVariants(const QVariantList &values)
{
    std::vector<DbValue> converted;
    converted.reserve(std::size_t(values.size()));
    for (const QVariant &value : values)
        converted.push_back(fromVariant(value));
    return converted;
}

// A value as a test reads it: its kind, then what it holds ("Null" for
// Null); text shows its UTF-16 units in hex where they are not printable
// ASCII, so that a lost U+FEFF or a changed unit shows in a failure.
inline QString describe(const DbValue &value)
{
    static const char *const kinds[] = {"None",  "Bool",   "Int16", "Int32", "Int64", "UInt64",
                                        "Float", "Double", "Text",  "Bytes", "Exact"};
    QString shown = QString::fromLatin1(kinds[int(value.kind())]);
    if (value.isNull())
        return shown + QStringLiteral(" Null");
    if (value.is<std::u16string>()) {
        shown += QStringLiteral(" \"");
        for (const char16_t unit : value.as<std::u16string>()) {
            if (unit >= 0x20 && unit < 0x7F)
                shown += QChar(unit);
            else
                shown += QStringLiteral("\\u%1").arg(unsigned(unit), 4, 16, QLatin1Char('0'));
        }
        return shown + u'"';
    }
    if (value.is<Bytes>()) {
        const QByteArray bytes = fromBytes(value.as<Bytes>());
        return shown + QStringLiteral(" %1 bytes %2")
                           .arg(bytes.size())
                           .arg(QString::fromLatin1(bytes.left(16).toHex()));
    }
    return shown + u' ' + fromUtf8(value.toString());
}

} // namespace CoreValues

// QCOMPARE of two DbValues shows both as describe() does.
inline char *toString(const DbValue &value)
{
    const QByteArray text = CoreValues::describe(value).toUtf8();
    char *copy = new char[std::size_t(text.size()) + 1];
    std::memcpy(copy, text.constData(), std::size_t(text.size()) + 1);
    return copy;
}

#pragma once

// Calls through a published object's door (app/common/page_door.h) as the
// web engine makes them: every public method with arguments made from its
// parameter types, every property written.

#include "app/common/page_door.h"

#include <QMetaMethod>
#include <QMetaProperty>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace RavoSync::Test {

// The arguments of one call: text gives every text, a list of it every list.
class MetaCallArguments {
public:
    MetaCallArguments(const QMetaMethod& method, const QString& text)
    {
        const int returnType = method.returnType();
        m_pointers.push_back(returnType == QMetaType::Void || returnType == QMetaType::UnknownType
                                 ? nullptr
                                 : hold(returnType, nullptr));
        for (int i = 0; i < method.parameterCount(); ++i) {
            const int type = method.parameterType(i);
            const QVariant given = probeValue(type, text);
            m_pointers.push_back(hold(type, given.isValid() ? given.constData() : nullptr));
        }
    }
    ~MetaCallArguments()
    {
        for (const auto& [type, value] : m_held)
            QMetaType::destroy(type, value);
    }
    MetaCallArguments(const MetaCallArguments&) = delete;
    MetaCallArguments& operator=(const MetaCallArguments&) = delete;
    void** data() { return m_pointers.data(); }

private:
    static QVariant probeValue(int type, const QString& text)
    {
        switch (type) {
        case QMetaType::QString:
            return text;
        case QMetaType::QStringList:
            return QStringList{text};
        case QMetaType::Bool:
            return true;
        case QMetaType::Int:
            return 1;
        case QMetaType::UInt:
            return 1u;
        case QMetaType::LongLong:
            return qlonglong(1);
        case QMetaType::ULongLong:
            return qulonglong(1);
        default:
            return QVariant();
        }
    }
    void* hold(int type, const void* copy)
    {
        void* value = QMetaType::create(type, copy);
        m_held.emplace_back(type, value);
        return value;
    }

    std::vector<std::pair<int, void*>> m_held;
    std::vector<void*> m_pointers;
};

// What a door must make of a page's call of one method, by its row: refused
// (logging line once) or answered; a query changes nothing.
struct DoorVerdict {
    bool refused = false;
    bool query = false;
    QString line;
};

inline DoorVerdict doorVerdict(const QMetaMethod& method, const ConnectGlobals::PageReachRow* row,
                               bool pageCurrent)
{
    using ConnectGlobals::PageReach;
    DoorVerdict verdict;
    const bool program = !row || row->reach == PageReach::Program;
    verdict.query = row && row->reach == PageReach::Query;
    verdict.refused = program || (!verdict.query && !pageCurrent);
    if (program)
        verdict.line = QString::fromLatin1(method.methodSignature()) +
                       QStringLiteral(" is not offered to pages.");
    else if (verdict.refused)
        verdict.line = QString::fromLatin1(row->kind) +
                       QStringLiteral(" not asked for: the page is being replaced or closed.");
    return verdict;
}

// The indices of the methods a page's script can call: every public one.
inline std::vector<int> pageCallableMethods(const QMetaObject* meta)
{
    std::vector<int> indices;
    for (int index = 0; index < meta->methodCount(); ++index) {
        if (meta->method(index).access() == QMetaMethod::Public)
            indices.push_back(index);
    }
    return indices;
}

// Each method a page's script can call on meta's object, with what the
// door must make of the call (rowOf: the door's table), to check(index,
// verdict); stops at a fatal failure. Checks that both kinds were seen.
template <class RowOf, class Check>
void forEachPageCall(const QMetaObject* meta, RowOf rowOf, bool pageCurrent, Check check)
{
    int refused = 0;
    int answered = 0;
    for (const int index : pageCallableMethods(meta)) {
        const QMetaMethod method = meta->method(index);
        SCOPED_TRACE(method.methodSignature().toStdString());
        const DoorVerdict verdict = doorVerdict(method, rowOf(method), pageCurrent);
        ++(verdict.refused ? refused : answered);
        check(index, verdict);
        if (::testing::Test::HasFatalFailure())
            return;
    }
    EXPECT_GT(refused, 0);
    EXPECT_GT(answered, 0);
}

// The lines a door logs as it refuses the writes of properties names.
inline QStringList propertyWriteRefusals(const QStringList& names)
{
    QStringList lines;
    for (const QString& name : names)
        lines.append(QStringLiteral("The property ") + name +
                     QStringLiteral(" is not written by pages."));
    return lines;
}

// The lines a door logs as it refuses, among lines.
inline QStringList doorRefusals(const QStringList& lines)
{
    QStringList out;
    for (const QString& line : lines) {
        if (line.endsWith(QLatin1String(" is not offered to pages.")) ||
            line.endsWith(QLatin1String(" not asked for: the page is being replaced or closed.")) ||
            line.endsWith(QLatin1String(" is not written by pages.")))
            out.append(line.trimmed());
    }
    return out;
}

// Calls method index of object through its door, as a page's script does.
inline void callAsPage(QObject* object, int index, const QString& text)
{
    MetaCallArguments arguments(object->metaObject()->method(index), text);
    QMetaObject::metacall(object, QMetaObject::InvokeMetaMethod, index, arguments.data());
}

// Writes text (converted to the property's type) to every writable property
// of object through its door, as a page's assignment does; the names tried.
inline QStringList writeEveryPropertyAsPage(QObject* object, const QString& text)
{
    QStringList names;
    const QMetaObject* meta = object->metaObject();
    for (int i = 0; i < meta->propertyCount(); ++i) {
        const QMetaProperty property = meta->property(i);
        if (!property.isWritable())
            continue;
        names.append(QString::fromLatin1(property.name()));
        // QMetaProperty::write ends in qt_metacall, as the engine's writes do.
        QVariant value(text);
        value.convert(property.userType());
        property.write(object, value);
    }
    return names;
}

// What the engine would offer of a published object past its door: its
// named children and its dynamic properties (page_door.h); empty when whole.
inline QStringList pastTheDoor(const QObject* published)
{
    QStringList found;
    for (const QObject* child : published->children()) {
        if (!child->objectName().isEmpty())
            found.append(QStringLiteral("child ") + child->objectName());
    }
    for (const QByteArray& name : published->dynamicPropertyNames())
        found.append(QStringLiteral("dynamic property ") + QString::fromLatin1(name));
    return found;
}

} // namespace RavoSync::Test

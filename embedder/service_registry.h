#pragma once

#include <QString>
#include <QStringList>

#include <memory>
#include <typeindex>
#include <unordered_map>

// Platform services the host registers for the App (file dialogs, share sheet, window control...),
// looked up by interface type. Registration order is kept: it is part of the host's start-up.
class ServiceRegistry {
public:
    // Registers a service under its interface type T and a key naming the plug-in.
    template <typename T> void registerService(const QString &key, std::shared_ptr<T> service)
    {
        m_services[std::type_index(typeid(T))] = std::static_pointer_cast<void>(std::move(service));
        m_order << key;
    }
    // Records a plug-in that has nothing to register on this platform, so the order stays visible.
    void registerNothing(const QString &key) { m_skipped << key; }

    template <typename T> T *get() const
    {
        const auto it = m_services.find(std::type_index(typeid(T)));
        return it == m_services.end() ? nullptr : static_cast<T *>(it->second.get());
    }
    template <typename T> std::shared_ptr<T> shared() const
    {
        const auto it = m_services.find(std::type_index(typeid(T)));
        return it == m_services.end() ? nullptr : std::static_pointer_cast<T>(it->second);
    }

    const QStringList &registrationOrder() const { return m_order; }
    const QStringList &skipped() const { return m_skipped; }

private:
    std::unordered_map<std::type_index, std::shared_ptr<void>> m_services;
    QStringList m_order;
    QStringList m_skipped;
};

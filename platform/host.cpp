/*
 * host() casts the Qt application object to Host and yields null when it is not one. With no Host,
 * services() ends the process and reportException only logs.
 */
#include "platform/host.h"

#include "platform/services.h"

#include <QCoreApplication>
#include <QtGlobal>

#include <stdexcept>

namespace platform {

Host* host() noexcept {
    return dynamic_cast<Host*>(QCoreApplication::instance());
}

Services& services() {
    Host* current = host();
    if (current == nullptr) {
        qFatal("platform::services(): the application object provides no platform services");
    }
    return current->services();
}

void reportException(std::exception_ptr error) noexcept {
    if (Host* current = host()) {
        current->handleException(std::move(error));
        return;
    }
    try {
        // Rethrowing lets the handlers below recover a std::exception's message; anything else is
        // logged without text.
        std::rethrow_exception(std::move(error));
    } catch (const std::exception& caught) {
        qCritical("Unhandled error: %s", caught.what());
    } catch (...) {
        qCritical("Unhandled error of an unknown kind");
    }
}

} // namespace platform

#pragma once

#include <QString>
#include <exception>
#include <string>

namespace velmora {

// A failure of the platform or of an engine below us, carrying the message that is shown to the user
// unchanged (in an "Error" box) by whoever reports it.
class Error : public std::exception {
public:
    explicit Error(QString message) : m_message(std::move(message)), m_utf8(m_message.toStdString()) {}
    const QString& message() const noexcept { return m_message; }
    const char* what() const noexcept override { return m_utf8.c_str(); }

private:
    QString m_message;
    std::string m_utf8;
};

} // namespace velmora

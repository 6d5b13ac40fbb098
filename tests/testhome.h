#pragma once

#include <QDir>
#include <QTemporaryDir>
#include <QtGlobal>

// Gives a test its own HOME, XDG folders and current folder, so that nothing of the real user is read
// or written. Create one before touching preferences, paths or the database.
class TestHome {
public:
    TestHome() {
        m_oldCwd = QDir::currentPath();
        const QString root = m_dir.path();
        QDir(root).mkpath("home");
        QDir(root).mkpath("cwd");
        qputenv("HOME", (root + "/home").toUtf8());
        qputenv("XDG_DATA_HOME", (root + "/home/.local/share").toUtf8());
        qputenv("XDG_CONFIG_HOME", (root + "/home/.config").toUtf8());
        qputenv("XDG_DOCUMENTS_DIR", (root + "/home/Documents").toUtf8());
        QDir::setCurrent(root + "/cwd");
    }
    ~TestHome() { QDir::setCurrent(m_oldCwd); }
    TestHome(const TestHome&) = delete;
    TestHome& operator=(const TestHome&) = delete;

    QString root() const { return m_dir.path(); }
    QString home() const { return m_dir.path() + "/home"; }
    QString cwd() const { return m_dir.path() + "/cwd"; }
    QString dataHome() const { return m_dir.path() + "/home/.local/share"; }

private:
    QTemporaryDir m_dir;
    QString m_oldCwd;
};

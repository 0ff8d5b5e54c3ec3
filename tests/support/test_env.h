#pragma once

#include <QString>
#include <QTemporaryDir>

// Points every per-user folder the program uses (XDG data, cache and config folders, TMPDIR) at
// a fresh temporary folder for the lifetime of the object.
class TestEnv {
public:
    TestEnv();
    ~TestEnv();

    QString root() const { return m_dir.path(); }
    // The application-support folder ($XDG_DATA_HOME/Quipstow); not created here.
    QString appDataDir() const;
    QString cacheDir() const;
    // Absolute path of a file in tests/fixtures.
    static QString fixture(const QString &name);

private:
    QTemporaryDir m_dir;
    QByteArray m_saved[4];
};

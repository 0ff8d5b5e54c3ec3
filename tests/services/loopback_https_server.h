/*
 * Lets tests make real TLS requests without leaving the machine. TestCertificates writes a CA and
 * a server certificate into a temporary directory; LoopbackHttpsServer loads the server pair,
 * listens on a free port, records a request once its headers are complete and answers it through
 * the caller's handler. make() has to succeed before a server is constructed, and a client that
 * checks certificates has to accept caFile as a CA.
 */
#pragma once

// A tiny HTTPS server on 127.0.0.1 for tests, with a throw-away CA made by openssl at run time.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QTemporaryDir>

#include <functional>

// The directory and its files go away with this object, so it has to outlive each use of the
// paths, including an environment variable that holds caFile.
struct TestCertificates {
    QTemporaryDir dir;
    QString caFile;
    QString certFile;
    QString keyFile;
    QString error;

    // Fails when openssl cannot start, runs past 30 seconds or exits with a nonzero code; its
    // stderr then goes to error.
    static bool run(const QString &dir, const QStringList &args, QString *error)
    {
        QProcess p;
        p.setWorkingDirectory(dir);
        p.start(QStringLiteral("openssl"), args);
        if (!p.waitForFinished(30000) || p.exitCode() != 0) {
            *error = QString::fromLocal8Bit(p.readAllStandardError());
            return false;
        }
        return true;
    }

    // Makes a CA and a server certificate for IP 127.0.0.1 signed by it.
    bool make()
    {
        const QString d = dir.path();
        QFile ext(d + QStringLiteral("/ext.cnf"));
        if (!ext.open(QIODevice::WriteOnly))
            return false;
        ext.write("subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n");
        ext.close();
        caFile = d + QStringLiteral("/ca.pem");
        certFile = d + QStringLiteral("/server.pem");
        keyFile = d + QStringLiteral("/server.key");
        // -nodes leaves the keys unencrypted, so openssl asks for no passphrase and the server can
        // load its key without one.
        const QStringList ec = {QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                                QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
        // The order matters: signing reads ca.pem, ca.key and server.csr from the first two
        // commands. The first failure ends the chain, so error keeps that command's output.
        return run(d,
                   QStringList{"req", "-x509"} + ec
                       + QStringList{"-keyout", "ca.key", "-out", "ca.pem", "-days", "2", "-subj",
                                     "/CN=Quipstow Test CA", "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
                                     "keyUsage=critical,keyCertSign,cRLSign"},
                   &error)
            && run(d,
                   QStringList{"req"} + ec
                       + QStringList{"-keyout", "server.key", "-out", "server.csr", "-subj", "/CN=127.0.0.1"},
                   &error)
            && run(d,
                   {"x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial", "-out",
                    "server.pem", "-days", "2", "-extfile", "ext.cnf"},
                   &error);
    }
};

class LoopbackHttpsServer : public QTcpServer {
public:
    struct Request {
        QByteArray method;
        QByteArray path;
    };
    struct Response {
        int status = 200;
        QByteArray body;
        QList<QPair<QByteArray, QByteArray>> headers;
    };
    using Handler = std::function<Response(const Request &)>;

    LoopbackHttpsServer(const TestCertificates &certs, Handler handler) : m_handler(std::move(handler))
    {
        QFile cert(certs.certFile), key(certs.keyFile);
        cert.open(QIODevice::ReadOnly);
        key.open(QIODevice::ReadOnly);
        m_cert = QSslCertificate(cert.readAll(), QSsl::Pem);
        m_key = QSslKey(key.readAll(), QSsl::Ec, QSsl::Pem);
        // Port 0 lets the system choose a free port, which baseUrl() then reports.
        listen(QHostAddress::LocalHost, 0);
    }

    QString baseUrl() const { return QStringLiteral("https://127.0.0.1:%1").arg(serverPort()); }
    QList<Request> requests;

protected:
    void incomingConnection(qintptr descriptor) override
    {
        auto *socket = new QSslSocket(this);
        if (!socket->setSocketDescriptor(descriptor)) {
            socket->deleteLater();
            return;
        }
        // Certificate and key have to be in place before startServerEncryption() begins the
        // handshake.
        socket->setLocalCertificate(m_cert);
        socket->setPrivateKey(m_key);
        auto buffer = std::make_shared<QByteArray>();
        // Headers can arrive in pieces, so they collect in a buffer that the lambda keeps alive
        // until the blank line ending them is there. A request body is not waited for.
        connect(socket, &QSslSocket::readyRead, socket, [this, socket, buffer] {
            *buffer += socket->readAll();
            const qsizetype end = buffer->indexOf("\r\n\r\n");
            if (end < 0)
                return;
            // "GET /a HTTP/1.1" gives method GET and path /a; value() yields an empty array for a
            // missing part.
            const QList<QByteArray> first = buffer->left(buffer->indexOf("\r\n")).split(' ');
            Request request{first.value(0), first.value(1)};
            requests << request;
            const Response response = m_handler(request);
            QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + " X\r\nConnection: close\r\n";
            for (const auto &h : response.headers)
                out += h.first + ": " + h.second + "\r\n";
            // HEAD is told the length of the body, 4 for "body", but gets none of its bytes.
            out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n\r\n";
            if (request.method != "HEAD")
                out += response.body;
            socket->write(out);
            // The socket closes after the pending response is written, so a connection serves one
            // request.
            socket->disconnectFromHost();
        });
        connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
        socket->startServerEncryption();
    }

private:
    Handler m_handler;
    QSslCertificate m_cert;
    QSslKey m_key;
};

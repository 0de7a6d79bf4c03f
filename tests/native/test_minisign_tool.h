/*
 * Runs the external minisign program to make real key pairs and signatures for tests, keeping
 * every file inside one temporary folder that QTemporaryDir removes when the MinisignTool is
 * destroyed. TwoKeysTest creates one tool per suite and makes both keys before any test runs, so
 * all tests in a suite share the tool, its folder and the keys. makeKey generates a pair and reads
 * back the public file, and sign writes the data to a new numbered file, signs it with a key's
 * secret file and returns the signature text. Every failure throws std::runtime_error.
 */
#pragma once

// Key pairs and signatures made with the real minisign tool, in a folder that lives as long as
// the object.

#include "plugins/minisign.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <stdexcept>

namespace qlmr::testing {

struct TestKey {
    QString name;
    QByteArray publicFile;  // the public-key file's text
    QString secretPath;
    // Parses the stored text on every call and throws rather than returning an empty optional, so
    // a bad key fails the test at once.
    minisign::PublicKey parsed() const {
        QString error;
        auto key = minisign::parsePublicKey(publicFile, &error);
        if (!key) throw std::runtime_error(error.toStdString());
        return *key;
    }
};

class MinisignTool {
public:
    MinisignTool() {
        if (!dir_.isValid()) throw std::runtime_error("no temporary folder");
    }

    QString path(const QString& name) const { return dir_.filePath(name); }

    TestKey makeKey(const QString& name) {
        TestKey key{name, {}, path(name + QStringLiteral(".key"))};
        // The tool gets no input (see run), so key generation must not wait for a password.
        run({QStringLiteral("-G"), QStringLiteral("-W"), QStringLiteral("-f"), QStringLiteral("-p"),
             path(name + QStringLiteral(".pub")), QStringLiteral("-s"), key.secretPath});
        key.publicFile = read(path(name + QStringLiteral(".pub")));
        return key;
    }

    // The signature file's text for data; legacy gives "Ed" (over the bytes), else "ED" (prehashed).
    QByteArray sign(const TestKey& key, const QByteArray& data, bool legacy = false) {
        // The counter gives each call its own data file, e.g. data-1, then data-2, so an earlier
        // signature file is never overwritten.
        const QString file = path(QStringLiteral("data-%1").arg(++counter_));
        QFile f(file);
        // A short write counts as a failure, as well as a failed open.
        if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size()) throw std::runtime_error("cannot write data");
        f.close();
        QStringList args{QStringLiteral("-S"), QStringLiteral("-s"), key.secretPath, QStringLiteral("-m"), file,
                         QStringLiteral("-x"), file + QStringLiteral(".minisig")};
        if (legacy) args << QStringLiteral("-l");
        run(args);
        return read(file + QStringLiteral(".minisig"));
    }

private:
    static QByteArray read(const QString& file) {
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly)) throw std::runtime_error("cannot read " + file.toStdString());
        return f.readAll();
    }

    void run(const QStringList& args) {
        QProcess p;
        // Standard input is the null device, so any prompt reads end of input instead of blocking.
        p.setStandardInputFile(QProcess::nullDevice());
        p.start(QStringLiteral("minisign"), args);
        // Waits at most 30 000 ms; a timeout, a crash or a nonzero exit code all throw, with the
        // tool's stderr in the message.
        if (!p.waitForFinished(30'000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
            throw std::runtime_error("minisign " + args.join(' ').toStdString() + " failed: " +
                                     p.readAllStandardError().toStdString());
        }
    }

    QTemporaryDir dir_;
    int counter_ = 0;
};

// A suite with two key pairs: the one the verifier trusts and one it does not.
class TwoKeysTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        tool = new MinisignTool;
        trusted = tool->makeKey(QStringLiteral("trusted"));
        stranger = tool->makeKey(QStringLiteral("stranger"));
    }
    // Deleting the tool removes its folder, after which the keys' secretPath no longer names a
    // file.
    static void TearDownTestSuite() { delete tool; }

    static inline MinisignTool* tool = nullptr;
    static inline TestKey trusted, stranger;
};

}  // namespace qlmr::testing

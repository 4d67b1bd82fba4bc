#include "core/own_words.h"
#include "evidence/signing.h"
#include "evidence/test_identity.h"
#include "support/result_checks.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace tvq52 {
namespace {

using test::succeeded;
using test::take;

// Why loading the key failed, in the program's own words; empty when it loaded.
QString loadFailure(const QString& keys, const QString& passphraseFile = {})
{
    Result<std::unique_ptr<Signer>> loaded = KeyStore(keys).load(SigningSetup{keys, passphraseFile, {}});
    return loaded ? QString() : untranslatedText(loaded.error());
}

TEST(KeyFiles, PrivateEncryptedKeyLoadsOnlyAsItShould)
{
    QTemporaryDir dir;
    const QString keys = dir.filePath(QStringLiteral("keys"));
    const QString keyFile = ssl::layout::key(keys);
    EXPECT_TRUE(take(KeyStore(keys).load(SigningSetup{keys, {}, {}})) == nullptr); // no key: nothing, no error
    const CertificateInfo made = take(KeyStore(keys).create(QStringLiteral("Oficina"), QStringLiteral("frase buena")));
    EXPECT_EQ(QFileInfo(keys).permissions().toInt() & 0x77, 0); // no group, no others
    EXPECT_EQ(QFile::permissions(keyFile), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
    QFile key(keyFile);
    ASSERT_TRUE(key.open(QIODevice::ReadOnly));
    EXPECT_TRUE(key.readAll().startsWith("-----BEGIN ENCRYPTED PRIVATE KEY-----"));

    const QString right = dir.filePath(QStringLiteral("right.txt"));
    const QString wrong = dir.filePath(QStringLiteral("wrong.txt"));
    test::writeTestFile(right, "frase buena\r\nthe first line only\n");
    test::writeTestFile(wrong, "frase mala\n");
    EXPECT_TRUE(loadFailure(keys).contains(QStringLiteral("KeyPassphraseFile")));
    EXPECT_TRUE(loadFailure(keys, wrong).contains(QStringLiteral("no es correcta")));
    EXPECT_FALSE(loadFailure(keys, dir.filePath(QStringLiteral("missing.txt"))).isEmpty());
    EXPECT_EQ(loadFailure(keys, right), QString());

    QFile::setPermissions(keyFile, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    EXPECT_TRUE(loadFailure(keys, right).contains(QStringLiteral("chmod 600")));
    QFile::setPermissions(keyFile, QFile::ReadOwner | QFile::WriteOwner);

    // Another format or another key in its place: refused, never unsigned.
    const test::TestIdentity stranger = test::makeIdentity(QStringLiteral("Otra"), made.notBefore, made.notAfter);
    unsigned char* der = nullptr;
    const int length = i2d_PrivateKey(stranger.key.get(), &der);
    const QByteArray derKey(reinterpret_cast<const char*>(der), length);
    OPENSSL_free(der);
    for (const QByteArray& other : {derKey, QByteArray("garbage\n"), stranger.keyPem()}) {
        QFile::remove(keyFile);
        test::writeTestFile(keyFile, other);
        QFile::setPermissions(keyFile, QFile::ReadOwner | QFile::WriteOwner);
        EXPECT_FALSE(loadFailure(keys, right).isEmpty());
    }
    QFile::remove(keyFile);
    EXPECT_FALSE(loadFailure(keys, right).isEmpty()); // a certificate without its key
    EXPECT_TRUE(take(KeyStore(keys).current()).has_value());
}

TEST(KeyFiles, Pkcs12FromAnAuthorityIsImported)
{
    QTemporaryDir dir;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const test::TestIdentity ca = test::makeIdentity(QStringLiteral("Provincia"), now.addDays(-1), now.addYears(3),
                                                     nullptr, true);
    const test::TestIdentity issued = test::makeIdentity(QStringLiteral("Ayuntamiento"), now.addDays(-1),
                                                         now.addYears(1), &ca);
    test::writeTestFile(dir.filePath(QStringLiteral("issued.key")), issued.keyPem());
    test::writeTestFile(dir.filePath(QStringLiteral("issued.pem")), issued.certificatePem());
    test::writeTestFile(dir.filePath(QStringLiteral("ca.pem")), ca.certificatePem());
    QProcess openssl;
    openssl.setWorkingDirectory(dir.path());
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("pkcs12"), QStringLiteral("-export"), QStringLiteral("-inkey"),
                   QStringLiteral("issued.key"), QStringLiteral("-in"), QStringLiteral("issued.pem"),
                   QStringLiteral("-certfile"), QStringLiteral("ca.pem"), QStringLiteral("-passout"),
                   QStringLiteral("pass:secreto"), QStringLiteral("-out"), QStringLiteral("issued.p12")});
    ASSERT_TRUE(openssl.waitForFinished(30000) && openssl.exitCode() == 0) << openssl.readAllStandardError().toStdString();

    const QString keys = dir.filePath(QStringLiteral("keys"));
    KeyStore store(keys);
    const QString p12 = dir.filePath(QStringLiteral("issued.p12"));
    const Result<CertificateInfo> badPass = store.importPkcs12(p12, QStringLiteral("otro"));
    ASSERT_FALSE(badPass.ok());
    EXPECT_TRUE(untranslatedText(badPass.error()).contains(QStringLiteral("frase de paso")));
    EXPECT_FALSE(store.importPkcs12(dir.filePath(QStringLiteral("issued.pem")), QStringLiteral("secreto")).ok());
    EXPECT_FALSE(take(store.current()).has_value());

    const CertificateInfo imported = take(store.importPkcs12(p12, QStringLiteral("secreto")));
    EXPECT_EQ(imported.fingerprint, ssl::describe(issued.cert.get()).fingerprint);
    EXPECT_EQ(imported.organization, QStringLiteral("Ayuntamiento"));
    const QString pass = dir.filePath(QStringLiteral("pass.txt"));
    test::writeTestFile(pass, "secreto\n");
    std::unique_ptr<Signer> signer = take(store.load(SigningSetup{keys, pass, {}}));
    ASSERT_TRUE(signer);
    const QByteArray content = "signed with the authority's certificate";
    const QByteArray cms = take(signer->sign(content)).cms;

    // Another PC trusts the authority for the organization.
    const QString elsewhere = dir.filePath(QStringLiteral("elsewhere"));
    TrustStore trust = take(TrustStore::load(elsewhere));
    ASSERT_TRUE(succeeded(trust.addAuthority(dir.filePath(QStringLiteral("ca.pem")), QStringLiteral("Ayuntamiento"))));
    EXPECT_EQ(verifySignature(cms, content, trust).trust, SignerTrust::Trusted);
    EXPECT_EQ(verifySignature(cms, content, take(TrustStore::load(keys))).trust, SignerTrust::Own);
}

} // namespace
} // namespace tvq52

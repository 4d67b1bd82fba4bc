#include "core/own_words.h"
#include "evidence/signing.h"
#include "evidence/test_identity.h"
#include "support/result_checks.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace tvq52 {
namespace {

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
}

TEST(KeyFiles, RunSigningLoadsOnceAndRefusesAKeyOthersCanRead)
{
    QTemporaryDir dir;
    const QString keys = dir.filePath(QStringLiteral("keys"));
    OfficeSigning::configure(SigningSetup{keys, {}, {}});
    EXPECT_EQ(take(OfficeSigning::signer()), nullptr);
    EXPECT_TRUE(OfficeSigning::firstUnsignedWarning());
    EXPECT_FALSE(OfficeSigning::firstUnsignedWarning());

    const QByteArray first = take(KeyStore(keys).create(QStringLiteral("Oficina"))).fingerprint;
    OfficeSigning::reset();
    Signer* signer = take(OfficeSigning::signer());
    ASSERT_NE(signer, nullptr);
    EXPECT_EQ(signer->certificate().fingerprint, first);
    EXPECT_EQ(take(OfficeSigning::signer()), signer);
    const TrustStore& trust = OfficeSigning::trust();
    EXPECT_EQ(trust.entries().size(), 1);

    // A new key is read after a reset; the trust store the caller holds sees it too.
    take(KeyStore(keys).create(QStringLiteral("Oficina")));
    OfficeSigning::reset();
    EXPECT_NE(take(OfficeSigning::signer())->certificate().fingerprint, first);
    EXPECT_EQ(OfficeSigning::trust().entries().size(), 2);
    EXPECT_EQ(trust.entries().size(), 2);
    QFile::setPermissions(ssl::layout::key(keys), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
    OfficeSigning::reset();
    EXPECT_FALSE(OfficeSigning::signer().ok());
    OfficeSigning::configure({});
}

} // namespace
} // namespace tvq52

#include "evidence/openssl_handles.h"

#include "core/own_words.h"
#include "core/regular_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tvq52 {

namespace ssl {

Status writeFileAtomically(const QString& path, const QByteArray& bytes, int mode)
{
    const auto fail = [&](int code) {
        return ownWords(QStringLiteral("No se puede escribir %1: %2"),
                        {path, QString::fromLocal8Bit(std::strerror(code))});
    };
    const QByteArray target = QFile::encodeName(path);
    const QByteArray temporary = target + ".new";
    const int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0)
        return fail(errno);
    // A leftover of an earlier try keeps its mode through O_CREAT: set it.
    bool written = ::fchmod(fd, static_cast<mode_t>(mode)) == 0;
    for (qsizetype done = 0; written && done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        written = n > 0;
        done += n > 0 ? n : 0;
    }
    written = written && ::fsync(fd) == 0;
    const int code = errno;
    ::close(fd);
    if (!written || ::rename(temporary.constData(), target.constData()) != 0) {
        const int why = written ? errno : code;
        ::unlink(temporary.constData());
        return fail(why);
    }
    return {};
}

Error notValidNow(const CertificateInfo& info)
{
    return ownWords(
        QStringLiteral("El certificado de firma %1 solo vale del %2 al %3: no se puede firmar con él ahora."),
        {info.subject, info.notBefore.toString(Qt::ISODate), info.notAfter.toString(Qt::ISODate)});
}

Status makePrivateFolder(const QString& path)
{
    if (!QDir().mkpath(path) || ::chmod(QFile::encodeName(path).constData(), 0700) != 0)
        return ownWords(QStringLiteral("No se puede escribir %1: %2"),
                        {path, QString::fromLocal8Bit(std::strerror(errno))});
    return {};
}

Status writeFiles(const QString& folder, const QString& dir, const QList<FileToWrite>& files)
{
    Status made = makePrivateFolder(folder);
    if (made && dir != folder)
        made = makePrivateFolder(dir);
    if (!made)
        return made;
    for (const FileToWrite& file : files)
        if (Status written = writeFileAtomically(dir + u'/' + file.name, file.bytes, file.mode); !written)
            return written;
    return {};
}

} // namespace ssl

namespace {

Error keyFailure(const QString& what)
{
    return ownWords(QStringLiteral("No se puede crear la clave de firma: %1"), {what});
}

Result<QByteArray> readFile(const QString& path)
{
    if (isNonRegularFile(path))
        return nonRegularFileError(path, FileUse::Read);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return ownWords(QStringLiteral("No se puede leer %1: %2"), {path, file.errorString()});
    return file.readAll();
}

ssl::Cert selfSigned(EVP_PKEY* key, const QString& name)
{
    ssl::Cert cert(X509_new());
    X509_set_version(cert.get(), X509_VERSION_3);
    unsigned char serial[16];
    RAND_bytes(serial, sizeof serial);
    serial[0] &= 0x7f; // a positive serial
    std::unique_ptr<BIGNUM, ssl::Deleter<BN_free>> number(BN_bin2bn(serial, sizeof serial, nullptr));
    BN_to_ASN1_INTEGER(number.get(), X509_get_serialNumber(cert.get()));
    X509_NAME* subject = X509_get_subject_name(cert.get());
    const QByteArray utf8 = name.toUtf8();
    const auto* text = reinterpret_cast<const unsigned char*>(utf8.constData());
    // O before CN, so that the subject reads CN first in RFC 2253's order.
    // A name longer than the 64 characters a subject allows stops here.
    if (X509_NAME_add_entry_by_NID(subject, NID_organizationName, MBSTRING_UTF8, text, -1, -1, 0) != 1
        || X509_NAME_add_entry_by_NID(subject, NID_commonName, MBSTRING_UTF8, text, -1, -1, 0) != 1)
        return {};
    X509_set_issuer_name(cert.get(), subject);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    X509_set1_notBefore(cert.get(), ssl::toAsn1Time(now).get());
    X509_set1_notAfter(cert.get(), ssl::toAsn1Time(now.addYears(10)).get());
    X509_set_pubkey(cert.get(), key);
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, cert.get(), cert.get(), nullptr, nullptr, 0);
    static const char* const extensions[][2] = {{"basicConstraints", "critical,CA:FALSE"},
                                                {"keyUsage", "critical,digitalSignature,nonRepudiation"},
                                                {"subjectKeyIdentifier", "hash"}};
    for (const auto& ext : extensions) {
        X509_EXTENSION* made = X509V3_EXT_conf(nullptr, &ctx, ext[0], ext[1]);
        if (!made)
            return {};
        X509_add_ext(cert.get(), made, -1);
        X509_EXTENSION_free(made);
    }
    if (X509_sign(cert.get(), key, EVP_sha256()) <= 0)
        return {};
    return cert;
}

QByteArray privateKeyPem(EVP_PKEY* key, const QString& passphrase)
{
    ssl::Bio out(BIO_new(BIO_s_mem()));
    const QByteArray pass = passphrase.toUtf8();
    const EVP_CIPHER* cipher = pass.isEmpty() ? nullptr : EVP_aes_256_cbc();
    if (!PEM_write_bio_PKCS8PrivateKey(out.get(), key, cipher, pass.isEmpty() ? nullptr : pass.constData(),
                                       static_cast<int>(pass.size()), nullptr, nullptr))
        return {};
    return ssl::bioBytes(out.get());
}

QByteArray pemOf(X509* cert)
{
    ssl::Bio out(BIO_new(BIO_s_mem()));
    PEM_write_bio_X509(out.get(), cert);
    return ssl::bioBytes(out.get());
}

// Keeps the certificate among this PC's own, then puts the key and the
// certificate (with its chain) in place.
Result<CertificateInfo> install(const QString& folder, EVP_PKEY* key, X509* cert, const std::vector<ssl::Cert>& chain,
                                const QString& passphrase)
{
    const CertificateInfo info = ssl::describe(cert);
    const QByteArray keyPem = privateKeyPem(key, passphrase);
    if (keyPem.isEmpty())
        return keyFailure(ssl::lastError());
    QByteArray certPem = info.pem;
    for (const ssl::Cert& link : chain)
        certPem += pemOf(link.get());
    // The certificate is kept first: a key it replaces stays verifiable.
    Status kept = ssl::writeFiles(folder, ssl::layout::own(folder),
                                  {{QString::fromLatin1(info.fingerprint) + QStringLiteral(".pem"), info.pem}});
    if (kept)
        kept = ssl::writeFiles(
            folder, folder, {{QStringLiteral("key.pem"), keyPem, 0600}, {QStringLiteral("certificate.pem"), certPem}});
    if (!kept)
        return kept.error();
    return info;
}

} // namespace

Result<CertificateInfo> KeyStore::create(const QString& name, const QString& passphrase)
{
    const QString subject = name.trimmed().isEmpty() ? QSysInfo::machineHostName() : name.trimmed();
    // P-256 keeps each signature to a few hundred bytes.
    ssl::Key key(EVP_EC_gen("P-256"));
    if (!key)
        return keyFailure(ssl::lastError());
    ssl::Cert cert = selfSigned(key.get(), subject);
    if (!cert)
        return keyFailure(ssl::lastError());
    return install(folder_, key.get(), cert.get(), {}, passphrase);
}

Result<CertificateInfo> KeyStore::importPkcs12(const QString& file, const QString& passphrase)
{
    Result<QByteArray> bytes = readFile(file);
    if (!bytes)
        return bytes.error();
    const auto* der = reinterpret_cast<const unsigned char*>(bytes->constData());
    std::unique_ptr<PKCS12, ssl::Deleter<PKCS12_free>> p12(d2i_PKCS12(nullptr, &der, static_cast<long>(bytes->size())));
    const Error notPkcs12 =
        ownWords(QStringLiteral("El archivo %1 no es un PKCS#12 con una clave privada y su certificado."), {file});
    if (!p12) {
        ERR_clear_error();
        return notPkcs12;
    }
    const QByteArray pass = passphrase.toUtf8();
    if (!PKCS12_verify_mac(p12.get(), pass.constData(), static_cast<int>(pass.size()))) {
        ERR_clear_error();
        return ownWords(QStringLiteral("La frase de paso del archivo %1 no es correcta."), {file});
    }
    EVP_PKEY* rawKey = nullptr;
    X509* rawCert = nullptr;
    STACK_OF(X509)* rawChain = nullptr;
    const bool parsed = PKCS12_parse(p12.get(), pass.constData(), &rawKey, &rawCert, &rawChain) == 1;
    ssl::Key key(rawKey);
    ssl::Cert cert(rawCert);
    ssl::CertStack chainStack(rawChain);
    if (!parsed || !key || !cert) {
        ERR_clear_error();
        return notPkcs12;
    }
    if (X509_check_private_key(cert.get(), key.get()) != 1) {
        ERR_clear_error();
        return notPkcs12;
    }
    const CertificateInfo info = ssl::describe(cert.get());
    if (!info.validAt(QDateTime::currentDateTimeUtc()))
        return ssl::notValidNow(info);
    std::vector<ssl::Cert> chain;
    for (int i = 0; chainStack && i < sk_X509_num(chainStack.get()); ++i) {
        X509* link = sk_X509_value(chainStack.get(), i);
        X509_up_ref(link);
        chain.emplace_back(link);
    }
    // The key keeps the passphrase it came with: KeyPassphraseFile names it.
    return install(folder_, key.get(), cert.get(), chain, passphrase);
}

Result<std::optional<CertificateInfo>> KeyStore::current() const
{
    const QString path = ssl::layout::certificate(folder_);
    if (!QFileInfo::exists(path))
        return std::optional<CertificateInfo>();
    Result<QByteArray> bytes = readFile(path);
    if (!bytes)
        return bytes.error();
    ssl::Cert cert = ssl::parseCertificate(*bytes);
    if (!cert)
        return ownWords(QStringLiteral("El archivo %1 no contiene un certificado."), {path});
    return std::optional<CertificateInfo>(ssl::describe(cert.get()));
}

Status KeyStore::writeCertificate(const QString& pemFile) const
{
    Result<std::optional<CertificateInfo>> info = current();
    if (!info)
        return info.error();
    if (!info->has_value())
        return ownWords(QStringLiteral("Este PC no tiene clave de firma."));
    if (isNonRegularFile(pemFile))
        return nonRegularFileError(pemFile, FileUse::Write);
    QFile out(pemFile);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write((*info)->pem) != (*info)->pem.size())
        return ownWords(QStringLiteral("No se puede escribir %1: %2"), {pemFile, out.errorString()});
    return {};
}

QList<CertificateInfo> KeyStore::ownCertificates() const
{
    QList<CertificateInfo> own;
    const QDir dir(ssl::layout::own(folder_));
    for (const QFileInfo& file : dir.entryInfoList({QStringLiteral("*.pem")}, QDir::Files)) {
        QFile in(file.filePath());
        if (!in.open(QIODevice::ReadOnly))
            continue;
        if (ssl::Cert cert = ssl::parseCertificate(in.readAll()))
            own.append(ssl::describe(cert.get()));
    }
    Result<std::optional<CertificateInfo>> now = current();
    const QByteArray currentPrint = now && now->has_value() ? (*now)->fingerprint : QByteArray();
    // Newest first; a key made twice in one second puts the current one first.
    std::sort(own.begin(), own.end(), [&](const CertificateInfo& a, const CertificateInfo& b) {
        if (a.notBefore != b.notBefore)
            return a.notBefore > b.notBefore;
        return a.fingerprint == currentPrint && b.fingerprint != currentPrint;
    });
    return own;
}

namespace {

Result<QByteArray> readPassphrase(const QString& path)
{
    Result<QByteArray> bytes = readFile(path);
    if (!bytes)
        return bytes;
    QByteArray line = bytes->left(bytes->indexOf('\n') < 0 ? bytes->size() : bytes->indexOf('\n'));
    if (line.endsWith('\r'))
        line.chop(1);
    return line;
}

int passphraseCallback(char* buffer, int size, int, void* data)
{
    const auto* pass = static_cast<const QByteArray*>(data);
    if (!pass || pass->size() > size)
        return -1;
    std::memcpy(buffer, pass->constData(), static_cast<size_t>(pass->size()));
    return static_cast<int>(pass->size());
}

} // namespace

Result<std::unique_ptr<Signer>> KeyStore::load(const SigningSetup& setup) const
{
    const QString keyPath = ssl::layout::key(folder_);
    const QString certPath = ssl::layout::certificate(folder_);
    const bool haveKey = QFileInfo::exists(keyPath);
    const bool haveCert = QFileInfo::exists(certPath);
    if (!haveKey && !haveCert)
        return std::unique_ptr<Signer>();
    if (!haveKey)
        return ownWords(QStringLiteral("Falta la clave privada del certificado %1."), {certPath});
    if (!haveCert)
        return ownWords(QStringLiteral("Falta el certificado de la clave de firma %1."), {keyPath});

    struct stat status {};
    if (::stat(QFile::encodeName(keyPath).constData(), &status) == 0 && (status.st_mode & 077) != 0)
        return ownWords(QStringLiteral("Otros usuarios pueden leer la clave de firma %1: quite sus permisos "
                                       "(chmod 600) y vuelva a intentarlo."),
                        {keyPath});
    Result<QByteArray> keyPem = readFile(keyPath);
    if (!keyPem)
        return keyPem.error();
    const bool encrypted = keyPem->contains("-----BEGIN ENCRYPTED PRIVATE KEY-----");
    const Error notPkcs8 =
        ownWords(QStringLiteral("El archivo %1 no es una clave privada PEM (PKCS#8) que se pueda leer."), {keyPath});
    if (!encrypted && !keyPem->contains("-----BEGIN PRIVATE KEY-----"))
        return notPkcs8;
    QByteArray passphrase;
    if (encrypted) {
        if (setup.passphraseFile.isEmpty())
            return ownWords(QStringLiteral("La clave de firma %1 está cifrada: indique el archivo de su frase de paso "
                                           "en la clave KeyPassphraseFile del archivo de configuración."),
                            {keyPath});
        Result<QByteArray> read = readPassphrase(setup.passphraseFile);
        if (!read)
            return read.error();
        passphrase = *read;
    }
    ssl::Bio in = ssl::memoryBio(*keyPem);
    ssl::Key key(PEM_read_bio_PrivateKey(in.get(), nullptr, passphraseCallback, encrypted ? &passphrase : nullptr));
    if (!key) {
        ERR_clear_error();
        if (encrypted)
            return ownWords(QStringLiteral("La frase de paso de la clave de firma %1 (en %2) no es correcta."),
                            {keyPath, setup.passphraseFile});
        return notPkcs8;
    }

    Result<QByteArray> certPem = readFile(certPath);
    if (!certPem)
        return certPem.error();
    std::vector<ssl::Cert> certs = ssl::parseCertificates(*certPem);
    if (certs.empty())
        return ownWords(QStringLiteral("El archivo %1 no contiene un certificado."), {certPath});
    ssl::Cert cert = std::move(certs.front());
    certs.erase(certs.begin());
    if (X509_check_private_key(cert.get(), key.get()) != 1) {
        ERR_clear_error();
        return ownWords(QStringLiteral("El certificado %1 no corresponde a la clave de firma %2."),
                        {certPath, keyPath});
    }
    const CertificateInfo info = ssl::describe(cert.get());
    if (!info.validAt(QDateTime::currentDateTimeUtc()))
        return ssl::notValidNow(info);
    return ssl::makeSigner(std::move(key), std::move(cert), std::move(certs), setup.timestampUrl);
}

} // namespace tvq52

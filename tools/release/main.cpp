// The maker's release tool: a signing key pair, and the signed version document for a package.
//
//   velora-release keygen KEY_FILE
//       writes a new Ed25519 secret key to KEY_FILE (mode 0600, never overwritten) and prints the public
//       key as the Base64 text the build setting VELORA_UPDATE_PUBLIC_KEY takes
//   velora-release public-key KEY_FILE
//       prints the public key of a secret key file
//   velora-release sign KEY_FILE PACKAGE --version V --url URL [--mirror URL]... [--notes TEXT]
//                       [--forced] [--output FILE]
//       writes the version document for PACKAGE (its SHA-256 computed here), signed over its canonical
//       text; to standard output unless --output is given. Refuses a PACKAGE whose program (or whose folder
//       name) states another version than V.

#include "ReleaseDocument.h"

#include <QCoreApplication>
#include <QFile>
#include <QStringList>

#include <cstdio>

namespace {

int usage()
{
    std::fputs("usage: velora-release keygen KEY_FILE\n"
               "       velora-release public-key KEY_FILE\n"
               "       velora-release sign KEY_FILE PACKAGE --version V --url URL [--mirror URL]...\n"
               "                           [--notes TEXT] [--forced] [--output FILE]\n",
               stderr);
    return 2;
}

int sign(const QStringList &arguments)
{
    if (arguments.size() < 2)
        return usage();
    ReleaseDocument::Release release;
    const SigningKey key = SigningKey::load(arguments.at(0));
    release.packagePath = arguments.at(1);
    QString output;
    for (qsizetype i = 2; i < arguments.size(); ++i) {
        const QString &option = arguments.at(i);
        if (option == QLatin1String("--forced")) {
            release.forced = true;
            continue;
        }
        if (i + 1 >= arguments.size())
            return usage();
        const QString value = arguments.at(++i);
        if (option == QLatin1String("--version"))
            release.version = value;
        else if (option == QLatin1String("--url"))
            release.downloadUrl = value;
        else if (option == QLatin1String("--mirror"))
            release.mirrorUrls.append(value);
        else if (option == QLatin1String("--notes"))
            release.notes = value;
        else if (option == QLatin1String("--output"))
            output = value;
        else
            return usage();
    }
    const QByteArray document = ReleaseDocument::signedDocument(release, key);
    if (output.isEmpty()) {
        std::fwrite(document.constData(), 1, document.size(), stdout);
        return 0;
    }
    QFile file(output);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(document) != document.size())
        throw ReleaseDocument::Error{QStringLiteral("cannot write %1: %2").arg(output, file.errorString())};
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments().mid(1);
    if (arguments.size() < 2)
        return usage();
    try {
        const QString command = arguments.at(0);
        if (command == QLatin1String("keygen") && arguments.size() == 2) {
            const SigningKey key = SigningKey::generate();
            key.save(arguments.at(1));
            std::printf("%s\n", key.publicKeyBase64().constData());
            return 0;
        }
        if (command == QLatin1String("public-key") && arguments.size() == 2) {
            std::printf("%s\n", SigningKey::load(arguments.at(1)).publicKeyBase64().constData());
            return 0;
        }
        if (command == QLatin1String("sign"))
            return sign(arguments.mid(1));
        return usage();
    } catch (const ReleaseDocument::Error &error) {
        std::fprintf(stderr, "velora-release: %s\n", qPrintable(error.message));
        return 1;
    }
}

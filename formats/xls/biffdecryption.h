#ifndef BIFFDECRYPTION_H
#define BIFFDECRYPTION_H

#include <QByteArray>
#include <QString>

// Decryption of a BIFF5/BIFF8 workbook stream that a FILEPASS record
// protects: XOR obfuscation (method 1), RC4 and RC4 CryptoAPI, as the
// binary Office formats' documentation describes them. Excel protects
// workbooks that are only write-protected with the password
// "VelvetSweatshop" and opens them without asking; that is the one password
// the reader tries.
namespace formats::biffcrypto {

inline const char* const defaultPassword = "VelvetSweatshop";

// The password verifier and the key of XOR obfuscation (method 1).
quint16 xorVerifier(const QByteArray& password);
quint16 xorKey(const QByteArray& password);

// Decrypts, in place, every record that follows the FILEPASS record at
// filePassOffset in the whole workbook stream, if password opens it. False
// with a reason when the method is unknown or the password does not verify
// (a file with a password of its own).
bool decryptWorkbookStream(QByteArray& stream, qint64 filePassOffset, const QString& password, QString& error);

} // namespace formats::biffcrypto

#endif

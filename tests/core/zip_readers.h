#pragma once
// Independent readers of our archives: Info-ZIP's unzip, 7-Zip, Python's zipfile and bsdtar.
#include <QByteArray>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QString>
#include <QStringList>

#include "common/test_util.h"

namespace hktest {

struct ZipEntry {
  QByteArray data;
  bool stored = false;  // no compression
  bool encrypted = false;
  bool utf8_flag = false;
  bool dir = false;
  long long packed = 0;  // its size in the archive
};

// unzip -t and 7zz t both pass.
inline bool ReadersAccept(const QString& zip, const QString& password = QString(), QByteArray* why = nullptr) {
  QByteArray out1, out2;
  QStringList u{QStringLiteral("-tq")}, s{QStringLiteral("t"), QStringLiteral("-bso1"), QStringLiteral("-bse1")};
  // Without a password both are given a wrong one, so that a prompt can never hang the test.
  u << QStringLiteral("-P") << (password.isEmpty() ? QStringLiteral("none") : password);
  s << QStringLiteral("-p") + (password.isEmpty() ? QStringLiteral("none") : password);
  const bool ok =
      RunTool(QStringLiteral("unzip"), u << zip, &out1) == 0 && RunTool(QStringLiteral("7zz"), s << zip, &out2) == 0;
  if (why) *why = out1 + out2;
  return ok;
}

// Unpacks the whole archive into a folder with unzip (tool "unzip") or bsdtar (libarchive).
inline bool Unpack(const QString& tool, const QString& zip, const QString& folder,
                   const QString& password = QString()) {
  QStringList args;
  if (tool == QLatin1String("bsdtar")) {
    args << QStringLiteral("-xf") << zip << QStringLiteral("-C") << folder;
    if (!password.isEmpty()) args << QStringLiteral("--passphrase") << password;
  } else {
    args << QStringLiteral("-q") << QStringLiteral("-P") << (password.isEmpty() ? QStringLiteral("none") : password)
         << zip << QStringLiteral("-d") << folder;
  }
  return QDir().mkpath(folder) && RunTool(tool, args) == 0;
}

// Every entry as Python's zipfile reads it.
inline QMap<QString, ZipEntry> PythonRead(const QString& zip, const QString& password = QString(),
                                          bool withIndex = false) {
  static const char* script = R"PY(
import sys, json, zipfile, base64
z = zipfile.ZipFile(sys.argv[1])
if len(sys.argv) > 2: z.setpassword(sys.argv[2].encode())
out = {}
for i in z.infolist():
    out[i.filename] = {"data": base64.b64encode(z.read(i)).decode(), "stored": i.compress_type == 0,
                       "enc": bool(i.flag_bits & 1), "utf8": bool(i.flag_bits & 0x800), "dir": i.is_dir(),
                       "packed": i.compress_size}
print(json.dumps(out))
)PY";
  QStringList args{QStringLiteral("-c"), QString::fromLatin1(script), zip};
  if (!password.isEmpty()) args << password;
  QByteArray out;
  QMap<QString, ZipEntry> m;
  if (RunTool(QStringLiteral("/usr/bin/python3"), args, &out) != 0) return m;
  const QJsonObject o = QJsonDocument::fromJson(out.trimmed().split('\n').last()).object();
  for (auto it = o.begin(); it != o.end(); ++it) {
    const QJsonObject e = it.value().toObject();
    ZipEntry z;
    z.data = QByteArray::fromBase64(e.value(QStringLiteral("data")).toString().toLatin1());
    z.stored = e.value(QStringLiteral("stored")).toBool();
    z.encrypted = e.value(QStringLiteral("enc")).toBool();
    z.utf8_flag = e.value(QStringLiteral("utf8")).toBool();
    z.dir = e.value(QStringLiteral("dir")).toBool();
    z.packed = e.value(QStringLiteral("packed")).toInteger();
    if (withIndex || it.key() != kRestoreIndexName) m.insert(it.key(), z);
  }
  return m;
}

}  // namespace hktest

// Writes the program's icon at the sizes of the hicolor icon theme, at build
// time, from the one image the program carries:
//
//   dorvale-scale-icon SOURCE OUTDIR SIZE...   (OUTDIR/SIZExSIZE/dorvale.png)
#include <QDir>
#include <QImage>
#include <QString>

#include <cstdio>
#include <cstdlib>

int main(int argc, char* argv[])
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: dorvale-scale-icon SOURCE OUTDIR SIZE...\n");
        return 2;
    }
    const QImage source(QString::fromLocal8Bit(argv[1]));
    if (source.isNull()) {
        std::fprintf(stderr, "dorvale-scale-icon: cannot read %s\n", argv[1]);
        return 1;
    }
    for (int i = 3; i < argc; ++i) {
        const int size = std::atoi(argv[i]);
        const QString folder = QStringLiteral("%1/%2x%2").arg(QString::fromLocal8Bit(argv[2])).arg(size);
        const QImage scaled =
            source.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        if (size <= 0 || !QDir().mkpath(folder) || !scaled.save(folder + QStringLiteral("/dorvale.png"))) {
            std::fprintf(stderr, "dorvale-scale-icon: cannot write the %s-pixel icon\n", argv[i]);
            return 1;
        }
    }
    return 0;
}

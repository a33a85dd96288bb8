#include "ui/app_icon.h"

#include <QDir>
#include <QFileInfo>

#include "app/model.h"

QIcon AppIcon() {
    static const QIcon icon = [] {
        QIcon theme = QIcon::fromTheme(QStringLiteral("tavelo-psp"));
        if (!theme.isNull()) return theme;
        // The hicolor tree in the build folder, or the installed one beside
        // the data folder (share/icons next to share/tavelo-psp) when the
        // desktop's theme search does not reach that prefix.
        QIcon files;
        const QString folder = QString::fromStdString(GetAppFolder());
        for (const QString& root : {folder + QStringLiteral("icons/hicolor"), folder + QStringLiteral("../icons/hicolor")}) {
            const QDir hicolor(root);
            for (const QString& size : hicolor.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
                const QString png = hicolor.filePath(size + QStringLiteral("/apps/tavelo-psp.png"));
                if (QFileInfo::exists(png)) files.addFile(png);
            }
            if (!files.isNull()) break;
        }
        return files;
    }();
    return icon;
}

#include "ui/app_icon.h"

#include <QDir>
#include <QFileInfo>

#include "app/model.h"

QIcon AppIcon() {
    static const QIcon icon = [] {
        QIcon theme = QIcon::fromTheme(QStringLiteral("tavelo-psp"));
        if (!theme.isNull()) return theme;
        // Built but not installed: the hicolor tree lies in the program folder.
        QIcon files;
        const QDir hicolor(QString::fromStdString(GetAppFolder() + "icons/hicolor"));
        for (const QString& size : hicolor.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            const QString png = hicolor.filePath(size + QStringLiteral("/apps/tavelo-psp.png"));
            if (QFileInfo::exists(png)) files.addFile(png);
        }
        return files;
    }();
    return icon;
}

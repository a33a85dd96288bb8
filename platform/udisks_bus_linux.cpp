/*
 * Unmounts a drive and powers it off through UDisks2 with blocking D-Bus calls.
 * SafelyRemoveDriveOnBus lists the block devices, picks the one mounted at the wanted folder,
 * notes its drive, unmounts it and only then tries the power-off. A failure up to the unmount
 * returns with bOk false; after it bOk stays true and a failed power-off changes only the message.
 * The property readers turn failed reads into empty values, so a device without a readable file
 * system just does not match.
 */
#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QList>
#include <QVariantMap>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "platform/udisks_bus.h"

namespace platform {
namespace {

const QString kService = QStringLiteral("org.freedesktop.UDisks2");
const QString kManagerPath = QStringLiteral("/org/freedesktop/UDisks2/Manager");
const QString kManager = QStringLiteral("org.freedesktop.UDisks2.Manager");
const QString kBlock = QStringLiteral("org.freedesktop.UDisks2.Block");
const QString kFilesystem = QStringLiteral("org.freedesktop.UDisks2.Filesystem");
const QString kDrive = QStringLiteral("org.freedesktop.UDisks2.Drive");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");

// A missing connection is answered with an error message of type Disconnected, so callers need to
// check only the reply type, and NoService recognises the name.
QDBusMessage Call(const QDBusConnection& bus, const QDBusMessage& call) {
    if (!bus.isConnected()) return call.createError(QDBusError::Disconnected, QString());
    return bus.call(call, QDBus::Block, kUDisksTimeoutMs);
}

// A property of a UDisks2 object; an invalid variant when it cannot be read.
QVariant Property(const QDBusConnection& bus, const QString& path, const QString& interface, const QString& name) {
    QDBusMessage call = QDBusMessage::createMethodCall(kService, path, kProperties, QStringLiteral("Get"));
    call << interface << name;
    const QDBusMessage reply = Call(bus, call);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return {};
    // Properties.Get wraps its value in a D-Bus variant, hence the second unwrapping.
    return qvariant_cast<QDBusVariant>(reply.arguments().first()).variant();
}

// The mount points of a block device's file system, without their final
// zero bytes.
QList<QByteArray> MountPoints(const QDBusConnection& bus, const QString& path) {
    QList<QByteArray> points;
    const QVariant value = Property(bus, path, kFilesystem, QStringLiteral("MountPoints"));
    // QtDBus can hand over an array of byte arrays still marshalled, as a QDBusArgument to be read
    // out, or already converted to a list; both forms are accepted.
    if (value.canConvert<QDBusArgument>()) {
        qvariant_cast<QDBusArgument>(value) >> points;
    } else if (value.canConvert<QList<QByteArray>>()) {
        points = value.value<QList<QByteArray>>();
    }
    for (QByteArray& p : points)
        while (p.endsWith('\0')) p.chop(1);
    return points;
}

// Reads a property that holds an object path. An empty string means it could not be read, which
// the caller treats like a block without a drive.
QString ObjectPathProperty(const QDBusConnection& bus, const QString& path, const QString& interface,
                           const QString& name) {
    const QVariant value = Property(bus, path, interface, name);
    if (value.canConvert<QDBusObjectPath>()) return qvariant_cast<QDBusObjectPath>(value).path();
    if (value.canConvert<QDBusArgument>()) {
        QDBusObjectPath p;
        qvariant_cast<QDBusArgument>(value) >> p;
        return p.path();
    }
    return {};
}

// Tells errors that mean UDisks2 cannot be reached or lacks the object or method from errors of
// the operation itself. The first kind gets the fixed "not available" text, the others show the
// service's own message.
bool NoService(const QDBusMessage& reply) {
    const QString name = reply.errorName();
    return name == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown") ||
           name == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner") ||
           name == QLatin1String("org.freedesktop.DBus.Error.Disconnected") ||
           name == QLatin1String("org.freedesktop.DBus.Error.NoServer") ||
           name == QLatin1String("org.freedesktop.DBus.Error.Spawn.ServiceNotFound") ||
           name == QLatin1String("org.freedesktop.DBus.Error.UnknownMethod") ||
           name == QLatin1String("org.freedesktop.DBus.Error.UnknownObject");
}

// The format must hold exactly one %s and no other conversion; text beyond 1023 bytes is cut off.
std::string Format(const char* format, const std::string& text) {
    char buffer[1024];
    std::snprintf(buffer, sizeof buffer, format, text.c_str());
    return buffer;
}

// The mount point as the mount table names it: absolute, links resolved,
// no trailing "/".
std::string NormalisedMountPoint(const std::string& mountPoint) {
    std::error_code ec;
    std::filesystem::path p = std::filesystem::weakly_canonical(std::filesystem::path(mountPoint), ec);
    // When the links cannot be resolved, the path is tidied as text only: "/media/x/../psp/"
    // becomes "/media/psp/", and the loop below drops the last "/".
    if (ec) p = std::filesystem::path(mountPoint).lexically_normal();
    std::string s = p.string();
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
}

}  // namespace

SafeRemoveResult SafelyRemoveDriveOnBus(const QDBusConnection& bus, const std::string& mountPoint,
                                        const std::string& procRoot) {
    // QtDBus must know this list type to convert MountPoints.
    qDBusRegisterMetaType<QList<QByteArray>>();
    SafeRemoveResult result;
    const std::string wanted = NormalisedMountPoint(mountPoint);

    // The block device whose file system is mounted there.
    QDBusMessage list = QDBusMessage::createMethodCall(kService, kManagerPath, kManager, QStringLiteral("GetBlockDevices"));
    // The method takes a map of options; an empty one asks for the defaults.
    list << QVariantMap();
    const QDBusMessage devices = Call(bus, list);
    if (devices.type() != QDBusMessage::ReplyMessage || devices.arguments().isEmpty()) {
        result.strMessage = NoService(devices) ? std::string(kSafeRemoveNoService)
                                               : Format(kSafeRemoveFailedFormat, devices.errorMessage().toStdString());
        return result;
    }
    QList<QDBusObjectPath> paths;
    const QVariant listed = devices.arguments().first();
    if (listed.canConvert<QDBusArgument>())
        qvariant_cast<QDBusArgument>(listed) >> paths;
    else
        paths = listed.value<QList<QDBusObjectPath>>();
    QString block;
    for (const QDBusObjectPath& path : paths) {
        // A device may be mounted in several places, and a match on any of them selects it. The
        // plain comparison comes first, so the links of a mount point are resolved only when the
        // texts differ.
        for (const QByteArray& point : MountPoints(bus, path.path()))
            if (point.toStdString() == wanted || NormalisedMountPoint(point.toStdString()) == wanted) block = path.path();
        if (!block.isEmpty()) break;
    }
    if (block.isEmpty()) {
        result.strMessage = Format(kSafeRemoveNotFoundFormat, mountPoint);
        return result;
    }
    // The power-off needs the drive's path, which is reached through the block; it is read ahead
    // of the unmount.
    const QString drive = ObjectPathProperty(bus, block, kBlock, QStringLiteral("Drive"));

    // Unmounting writes what the system still holds for the medium.
    QDBusMessage unmount = QDBusMessage::createMethodCall(kService, block, kFilesystem, QStringLiteral("Unmount"));
    unmount << QVariantMap();
    // No answer within kUDisksTimeoutMs also comes back as an error, so it ends in the failure
    // branch and the power-off is not tried.
    const QDBusMessage unmounted = Call(bus, unmount);
    if (unmounted.type() != QDBusMessage::ReplyMessage) {
        if (unmounted.errorName() == QLatin1String("org.freedesktop.UDisks2.Error.DeviceBusy")) {
            // The list can be empty, for instance when the holder's /proc entries are not
            // readable; the message then names no program. Otherwise the first entry is named,
            // such as "vlc (process 4321)", even if several hold the drive.
            const std::vector<BusyProcess> busy = ProcessesUsing(wanted, procRoot);
            if (busy.empty()) {
                result.strMessage = kSafeRemoveBusyUnknown;
            } else {
                char text[1024];
                std::snprintf(text, sizeof text, kSafeRemoveBusyFormat, busy.front().strName.c_str(), busy.front().nPid);
                result.strMessage = text;
                result.strBusyProgram = busy.front().strName;
            }
        } else if (NoService(unmounted)) {
            result.strMessage = kSafeRemoveNoService;
        } else {
            result.strMessage = Format(kSafeRemoveFailedFormat, unmounted.errorMessage().toStdString());
        }
        return result;
    }
    // The file system is unmounted from here on, so nothing below takes the success back.
    result.bOk = true;

    // Powering the drive off ends its work; a drive that cannot be (a card
    // reader's slot, a loop device) is safe to pull once unmounted.
    std::string why;
    // UDisks2 gives "/" as the drive of a block that belongs to none.
    if (drive.isEmpty() || drive == QLatin1String("/")) {
        why = "it is not a drive of its own";
    } else if (!Property(bus, drive, kDrive, QStringLiteral("CanPowerOff")).toBool()) {
        // An unreadable CanPowerOff ends here too, because an invalid variant converts to false.
        why = "the drive does not offer it";
    } else {
        QDBusMessage off = QDBusMessage::createMethodCall(kService, drive, kDrive, QStringLiteral("PowerOff"));
        off << QVariantMap();
        const QDBusMessage reply = Call(bus, off);
        // An error may come without a text; its name is then shown as the reason.
        if (reply.type() == QDBusMessage::ReplyMessage)
            result.bPoweredOff = true;
        else
            why = reply.errorMessage().isEmpty() ? reply.errorName().toStdString() : reply.errorMessage().toStdString();
    }
    result.strMessage = result.bPoweredOff ? std::string(kSafeRemoveDone) : Format(kSafeRemoveDoneNoPowerOff, why);
    return result;
}

}  // namespace platform

// The USB stick watcher: listens to the kernel's hot-plug messages (kobject
// uevents) on a netlink socket in a thread of its own and tells the user
// interface, by the signal sig_usb_update, when a stick is plugged in (100),
// pulled out (101) and its first partition ready to be read, or its removal
// settled (102), so the pages re-read their lists. On 102
// the settings menu, when it is on screen, closes onto the main menu. The
// system's automounter mounts the stick at /mnt/usb1/; nothing here mounts.
#pragma once

#include <QObject>
#include <QString>


#include "comm/poll_threads.h"

class UsbServer : public QObject {
    Q_OBJECT
public:
    // Creates the watcher (in the calling thread, the GUI thread) and
    // initializes it. Called once from main after the window exists.
    static UsbServer* pInstance();
    static UsbServer* p_UsbServer;

    UsbServer();
    ~UsbServer() override;

    // Opens the socket and starts the thread: 0, or 255 (logged).
    int initialize();
    // Opens and binds the socket only: 0 or 255 (tests then drive recvData).
    int open();
    // One poll: waits up to waitUs for a message and handles it; 0, or 255
    // when the wait failed.
    int recvData(unsigned waitUs = POLL_WAIT_US);
    // Emits sig_usb_update(code); 1.
    int usb_signal(int code);
    // Ends the thread (tests); the device never stops it.
    void stop();

    // Handles the first line of one uevent ("add@/devices/.../block/sda/sda1").
    void handleMessage(const QString& line);

    void unInitialize() {}
    void delete_clinetSocket(int) {}

    static constexpr const char* USB_STORAGE = "/proc/scsi/usb-storage";
    static constexpr unsigned POLL_WAIT_US = 100000;      // the thread's select time-out
    static constexpr unsigned STORAGE_POLL_US = 100000;   // pause between checks for usb-storage
    static constexpr unsigned STORAGE_WAIT_TICKS = 1000;  // give up on usb-storage after 10 s
    static constexpr unsigned MOUNT_SETTLE_TICKS = 300;   // 102 once more ticks than this passed
    static constexpr unsigned TICK_US = 10000;            // one G_timeTicks tick
    static constexpr int RECV_BUFFER = 1024;
    static constexpr size_t MESSAGE_MAX = 4096;
    static constexpr unsigned NETLINK_PORT_ID = 100;
    static constexpr unsigned UEVENT_GROUP = 1;

signals:
    void sig_usb_update(int code);

private:
    void acceptThread();
    // The wait for the partition to be ready, then 102 and the menu's close;
    // false when usb-storage did not appear in time.
    bool announceMounted();
    // After a partition's removal: 102 and the menu's close once the settle
    // time has passed since the removal.
    void announceRemoved();
    // Waits until more than MOUNT_SETTLE_TICKS have passed since `start`;
    // false when the watcher stops first or, with whileStorage, usb-storage
    // goes.
    bool settle(unsigned start, bool whileStorage);
    void announceSettled();

    int netlink_fd = -1;
    PollThreads threads_;
};

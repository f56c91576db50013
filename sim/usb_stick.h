// A USB stick plugged into the simulated board, as the device's kernel and
// automounter present it: plugging fills /mnt/usb1/ with the files of a host
// folder, creates /proc/scsi/usb-storage and sends the kernel's "add@"
// uevents of the disk and its first partition; pulling sends the "remove@"
// uevents of the partition and the disk, empties /mnt/usb1/ and removes
// /proc/scsi/usb-storage.
//
// A run plugs a stick from outside by creating the folder <root>/sim/usb_stick
// (its files are the stick's) and pulls it by removing the folder.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace sim {

// The uevent first lines of the stick's disk and partition.
extern const char* const USB_DISK_PATH;
extern const char* const USB_PARTITION_PATH;

// Only the folders and regular files of the host folder reach the stick, as
// on a FAT stick: the other entries (symbolic links, FIFOs, sockets, devices,
// what cannot be read) are left out, named on standard error and returned
// (paths relative to the folder).
std::vector<std::string> plugUsbStick(const std::string& hostFolder);
void pullUsbStick();
bool usbStickPlugged();

// A thread that plugs a stick while <root>/sim/usb_stick exists and pulls it
// when it goes. It sleeps until the folder (or what is in it) changes, and
// acts once the changes have settled for a moment, so that a folder filled
// just after it was made is plugged whole. Stops with the object.
class UsbStickWatcher {
public:
    UsbStickWatcher();
    ~UsbStickWatcher();
    UsbStickWatcher(const UsbStickWatcher&) = delete;
    UsbStickWatcher& operator=(const UsbStickWatcher&) = delete;

    // How long the folder must stay unchanged before the stick follows it.
    static constexpr int SETTLE_MS = 300;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Starts the run's watcher (it lasts as long as the program).
void watchUsbStickFolder();

}  // namespace sim

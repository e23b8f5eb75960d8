// Holds a device's backups in a process of its own, for the tests that two
// processes never work on them side by side. Reads one command per line on
// standard input and answers one line on standard output:
//   hold <device folder name>   held | busy | error <text>
//   release                     released | nothing (no hold)
//   exit                        bye
#include "connectlib/worker/backup_folders.h"

#include <iostream>
#include <memory>
#include <sstream>
#include <string>

int main()
{
    std::unique_ptr<ConnectLib::DeviceBackups> held;
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream words(line);
        std::string command;
        std::string name;
        words >> command >> name;
        if (command == "hold") {
            auto backups = std::make_unique<ConnectLib::DeviceBackups>();
            QString failure;
            if (backups->open(QString::fromStdString(name), failure)) {
                held = std::move(backups);
                std::cout << "held" << std::endl;
            } else {
                std::cout << (backups->busy() ? "busy" : "error " + failure.toStdString())
                          << std::endl;
            }
        } else if (command == "release") {
            // Let go before the answer: the test acts on it at once.
            const bool holding = held != nullptr;
            held.reset();
            std::cout << (holding ? "released" : "nothing") << std::endl;
        } else if (command == "exit") {
            held.reset();
            std::cout << "bye" << std::endl;
            return 0;
        }
    }
    return 0;
}

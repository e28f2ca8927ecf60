#pragma once
// Start and end of the common settings program.
namespace hl::cs {

// Reads the common settings from the database in the database folder (offering to create
// one when there is none) and shows the settings window; without a database it shows why
// and returns with no window.
void Main();

// The clean-up that ends the program: the common settings object, then the connection.
void subReleaseProgram();

}  // namespace hl::cs

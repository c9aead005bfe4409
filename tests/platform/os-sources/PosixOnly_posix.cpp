// Stands for a piece's operating-system file; never compiled.

// The one executable: the updater when started without arguments, the game with any.
int main() { return 0; }

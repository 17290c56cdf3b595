// The program of a layer's link check: the layer's library is linked in whole with
// the libraries below it only, so every symbol it uses must be found on a lower floor.
int main() { return 0; }

// Defines a single global that starts at zero.
int lostWord;

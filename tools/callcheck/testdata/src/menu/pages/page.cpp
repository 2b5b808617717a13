// Forwards pageScore to menuScore through a declaration of its own.
int menuScore();

int pageScore()
{
    return menuScore();
}
